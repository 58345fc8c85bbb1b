# shellcheck shell=bash
# A clean Debian 12 (debootstrap --variant=minbase) for the tests that install into a fresh
# machine: made once per machine from the mirror this machine's apt uses (about 2 minutes) and
# kept pristine in ~/.cache/tarnwell/debian12-root; each run works on a copy in its work folder.
# Downloaded packages are kept in ~/.cache/tarnwell/debian12-archives.
# Source it after harness.sh (its work folder, fail, and the mounts it undoes at exit).

clean_root_cache=${XDG_CACHE_HOME:-$HOME/.cache}/tarnwell

# clean_root_possible: true where a clean root can be made and entered (root, debootstrap).
clean_root_possible() {
  [ "$(id -u)" -eq 0 ] && command -v debootstrap >/dev/null
}

# clean_root DIR: a copy of the clean root at DIR, ready to run apt and npm in: /proc, /dev and
# /sys mounted, this machine's resolv.conf and certificate authorities, the package cache, and
# this machine's X socket folder (for an Xvfb outside). Sets in_root, the command prefix that runs a program in it with a clean
# environment (chroot and env exec what they run: a background job's pid is the program's).
clean_root() {
  local croot=$1 pristine=$clean_root_cache/debian12-root
  if [ ! -d "$pristine" ]; then
    local mirror
    mirror=$(grep -shoE 'https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
      /etc/apt/sources.list.d/*.sources | head -1 | tr -d ' ') || true # some of those files may not exist
    mkdir -p "$clean_root_cache"
    rm -rf "$pristine.partial"
    debootstrap --variant=minbase bookworm "$pristine.partial" "${mirror:-http://deb.debian.org/debian}" \
      >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
    mv "$pristine.partial" "$pristine"
  fi
  cp -a "$pristine" "$croot"
  cp /etc/resolv.conf "$croot/etc/resolv.conf"
  # What this machine trusts, for a network that inspects TLS with an authority of its own: the
  # root's certificate store (made when a package brings ca-certificates) takes it in from here.
  if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    mkdir -p "$croot/usr/local/share/ca-certificates"
    cp /etc/ssl/certs/ca-certificates.crt "$croot/usr/local/share/ca-certificates/this-machine.crt"
  fi
  mkdir -p "$clean_root_cache/debian12-archives/partial" "$croot/tmp/.X11-unix"
  mount -t proc proc "$croot/proc"
  mounts+=("$croot/proc")
  local system
  for system in /dev /sys; do
    mount --bind "$system" "$croot$system"
    mounts+=("$croot$system")
  done
  mount --bind "$clean_root_cache/debian12-archives" "$croot/var/cache/apt/archives" # downloaded once per machine
  mounts+=("$croot/var/cache/apt/archives")
  mount --bind /tmp/.X11-unix "$croot/tmp/.X11-unix"
  mounts+=("$croot/tmp/.X11-unix")
  in_root=(chroot "$croot" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
}
