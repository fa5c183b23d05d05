# Shared by ./test and ./run: installs the Debian packages the build needs.
KOVRA_PACKAGES=(g++ cmake ninja-build pkg-config libgmp-dev libicu-dev
                libgtest-dev libgmock-dev libbenchmark-dev
                libwxgtk3.2-dev xvfb xauth)

install_missing() {
  local missing=()
  for p in "${KOVRA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
  fi
}
