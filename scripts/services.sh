# Starts and stops the services the tests use: a session D-Bus, a PulseAudio server whose
# default source reads a FIFO, and gnome-keyring. All live in a private runtime folder and
# are stopped by process id. Sourced by scripts/test.

services_start() {
  export MURMELO_RUNTIME=$(mktemp -d /tmp/murmelo-services.XXXXXX)
  export XDG_RUNTIME_DIR=$MURMELO_RUNTIME/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  local pids=()

  # Session bus.
  if command -v dbus-daemon >/dev/null; then
    local addr
    addr=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$MURMELO_RUNTIME/dbus.pid" \
           --address="unix:path=$XDG_RUNTIME_DIR/bus") && export DBUS_SESSION_BUS_ADDRESS=$addr
    pids+=("$(cat "$MURMELO_RUNTIME/dbus.pid" 2>/dev/null)")
  fi

  # PulseAudio with a FIFO source (tests write speech into $MURMELO_PULSE_FIFO) and a null sink.
  if command -v pulseaudio >/dev/null; then
    export MURMELO_PULSE_FIFO=$MURMELO_RUNTIME/mic.fifo
    cat >"$MURMELO_RUNTIME/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native
load-module module-pipe-source source_name=fifo_mic file=$MURMELO_PULSE_FIFO format=s16le rate=16000 channels=1
load-module module-null-sink sink_name=null_out
set-default-source fifo_mic
set-default-sink null_out
PA
    mkdir -p "$XDG_RUNTIME_DIR/pulse"
    HOME=$MURMELO_RUNTIME pulseaudio -n -F "$MURMELO_RUNTIME/default.pa" --daemonize=no \
      --exit-idle-time=-1 --disallow-exit --use-pid-file=no --log-target=file:"$MURMELO_RUNTIME/pulse.log" \
      >/dev/null 2>&1 &
    pids+=("$!")
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  fi

  # Secret Service for the keychain. An empty password creates no login keyring, so the test
  # keyring gets a fixed one; the tests start once the service is on the bus.
  if command -v gnome-keyring-daemon >/dev/null && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    printf 'murmelo-test' | HOME=$MURMELO_RUNTIME gnome-keyring-daemon --foreground --unlock --components=secrets \
      >/dev/null 2>&1 &
    pids+=("$!")
    for _ in $(seq 50); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
      sleep 0.1
    done
  fi

  # A private system bus with an Avahi daemon on loopback only, for DNS-SD publication.
  if command -v avahi-daemon >/dev/null && command -v dbus-daemon >/dev/null; then
    cat >"$MURMELO_RUNTIME/system-bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
BUS
    cat >"$MURMELO_RUNTIME/avahi.conf" <<AVAHI
[server]
host-name=murmelo-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-hinfo=no
publish-workstation=no
AVAHI
    if dbus-daemon --config-file="$MURMELO_RUNTIME/system-bus.conf" --fork --print-pid=3 3>"$MURMELO_RUNTIME/sysbus.pid"; then
      pids+=("$(cat "$MURMELO_RUNTIME/sysbus.pid")")
      export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/system_bus
      # The daemon's pid file and socket paths are fixed; as root, give it a private /run/avahi-daemon
      # so that several test runs (and a system daemon) can run side by side.
      local wrap=()
      if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && unshare --mount true 2>/dev/null; then
        wrap=(unshare --mount --propagation private sh -c \
              'mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && exec "$@"' sh)
      fi
      "${wrap[@]}" avahi-daemon -f "$MURMELO_RUNTIME/avahi.conf" --no-drop-root --no-chroot --no-rlimits \
        --no-proc-title >"$MURMELO_RUNTIME/avahi.log" 2>&1 &
      pids+=("$!")
      for _ in $(seq 50); do
        grep -q 'Server startup complete' "$MURMELO_RUNTIME/avahi.log" && export MURMELO_AVAHI=1 && break
        sleep 0.1
      done
    fi
  fi

  printf '%s\n' "${pids[@]}" | grep -v '^$' >"$MURMELO_RUNTIME/pids" || true
}

services_stop() {
  [ -n "${MURMELO_RUNTIME:-}" ] && [ -f "$MURMELO_RUNTIME/pids" ] || return 0
  while read -r pid; do
    kill "$pid" 2>/dev/null || true
  done <"$MURMELO_RUNTIME/pids"
  sleep 0.2
  rm -rf "$MURMELO_RUNTIME"
}
