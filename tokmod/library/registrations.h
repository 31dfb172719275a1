#pragma once

namespace zorv::tokmod {

// Joins the layers that do not know of each other. It runs under the loader lock, so it only fills
// tables. Running it again changes nothing.
void LoadTimeRegistrations();

}  // namespace zorv::tokmod
