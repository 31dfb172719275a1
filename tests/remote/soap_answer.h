#pragma once

#include <string>

#include "settings.h"
#include "tests/support/http_server.h"

namespace zorv::test {

// A whole HTTP answer of the service, with `body` inside the SOAP body. The service's namespace
// has a prefix of its own choosing, as any server may.
inline std::string SoapAnswer(std::string_view body, int status = 200) {
  return HttpAnswer(status,
                    "<?xml version=\"1.0\"?><S:Envelope "
                    "xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                    "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:k=\"" +
                        std::string(settings::kServiceNamespace) + "\"><S:Body>" +
                        std::string(body) + "</S:Body></S:Envelope>",
                    "Content-Type: text/xml\r\n");
}

}  // namespace zorv::test
