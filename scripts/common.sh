# Shared by the scripts in this folder and by ./dev.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${ZORV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorv-token}

say() { echo "==> $*" >&2; }

die() {
  echo "error: $*" >&2
  exit 1
}

# once DIR FUNCTION: runs FUNCTION in a fresh DIR unless that has succeeded before. Checkouts share
# the cache, so it holds a lock meanwhile. The output goes to DIR.log.
once() {
  local dir=$1 step=$2 status
  [[ -e $dir/.done ]] && return
  mkdir -p "$(dirname "$dir")"
  (
    flock 9
    [[ -e $dir/.done ]] && exit
    say "Preparing $(basename "$dir") (only the first time; log: $dir.log)"
    rm -rf "$dir" && mkdir "$dir"
    set +e
    (set -e && cd "$dir" && "$step") >"$dir.log" 2>&1 9>&-
    status=$?
    ((status == 0)) || die "$(basename "$dir") failed; mend the cause and try again:
$(tail -n 20 "$dir.log")"
    touch "$dir/.done"
  ) 9>"$dir.lock"
}

# private_apt DIR ARG...: apt-get on DIR/sources.list alone, leaving the system's lists untouched.
private_apt() {
  local dir=$1
  shift
  mkdir -p "$dir/lists/partial"
  apt-get -o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o "Dir::State::Lists=$dir/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
    -o APT::Sandbox::User="$(id -un)" -o Acquire::Retries=3 "$@"
}

# The mirror that this system already uses for a Debian suite, if any.
debian_mirror() {
  # shellcheck disable=SC2016  # apt's placeholder, not the shell's
  apt-get indextargets --format '$(REPO_URI)' 'Origin: Debian' "Codename: $1" | sed -n 1p
}
