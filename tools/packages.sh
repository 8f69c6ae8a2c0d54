# Sourced by the setup scripts: installs the Debian packages named on the
# command line that are not installed yet. As root it runs apt-get; otherwise
# it names what is missing and the command that installs it, and exits 1.
#
#   . tools/packages.sh; install_packages cmake make ...

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "缺少软件包：${missing[*]}。请以 root 运行本脚本一次，或执行：sudo apt-get install ${missing[*]}" >&2
    echo "Missing Debian packages: ${missing[*]}. Run this script once as root, or: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
