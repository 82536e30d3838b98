#!/usr/bin/env bash
# Installs every Debian/Ubuntu package that building, running and testing
# Wordlark needs. Safe to run again: apt-get skips what is already present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache python3
  # libraries
  qt6-base-dev qt6-svg-dev libqt6svg6 libgl-dev
  # lupdate and lrelease build the translation catalogues; Qt's own
  # catalogues translate its standard texts (dialog buttons, shortcut fields)
  qt6-l10n-tools qt6-translations-l10n
  libicu-dev nlohmann-json3-dev
  libpulse-dev libx11-dev libxi-dev libxtst-dev libatspi2.0-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libcurl4-openssl-dev libsystemd-dev zlib1g-dev libopenblas-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # desktop components the system tests start
  xvfb xauth x11-utils x11-xkb-utils xdotool xclip openbox trayer imagemagick xcompmgr
  at-spi2-core dbus dbus-x11
  pulseaudio pulseaudio-utils ffmpeg sox espeak-ng
  gir1.2-gtk-3.0 python3-gi
  # building and checking the Debian package
  dpkg-dev desktop-file-utils appstream lintian
  # the Wayland session of the system tests, and the helpers Wordlark uses
  # under wlroots compositors (virtual keyboard, data-control clipboard)
  sway xwayland wl-clipboard wtype qt6-wayland
  # the GNOME session of the system tests (headless mutter; its stand-in
  # keyboard is a remote desktop session made with python3-dbus; a GTK 4
  # target beside the GTK 3 one)
  mutter python3-dbus gir1.2-gtk-4.0
  # other processors' instruction sets for the engine (qemu-x86_64 -cpu …)
  qemu-user
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
