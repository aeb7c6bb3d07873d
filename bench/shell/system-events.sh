#!/usr/bin/env bash
# The shell's start and idle figures with the battery and Bluetooth monitors both on,
# against idle dbusmock UPower (one battery), power profiles and BlueZ (one adapter,
# one paired and connected headset) on the test session's private system bus.
#
#   KYROZAND_SESSION_SERVICES=system-bus scripts/test-session bench/shell/system-events.sh [--runs N] [--idle-seconds S]
set -euo pipefail
build=${KYROZAND_BUILD:-build}
if [ -z "${DBUS_SYSTEM_BUS_ADDRESS:-}" ]; then
  echo "system-events.sh: run it in scripts/test-session with KYROZAND_SESSION_SERVICES=system-bus" >&2
  exit 2
fi
mocks=()
trap 'for p in "${mocks[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
for template in upower power_profiles_daemon bluez5; do
  /usr/bin/python3 -m dbusmock --system -t "$template" >/dev/null 2>&1 &
  mocks+=($!)
done
for name in org.freedesktop.UPower net.hadess.PowerProfiles org.bluez; do
  for _ in $(seq 1 100); do
    gdbus call --system -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.NameHasOwner "$name" 2>/dev/null | grep -q true && break
    sleep 0.05
  done
done
gdbus call --system -d org.freedesktop.UPower -o /org/freedesktop/UPower \
  -m org.freedesktop.DBus.Mock.AddDischargingBattery mock_BAT Battery 64.0 7200 >/dev/null
gdbus call --system -d org.bluez -o / -m org.bluez.Mock.AddAdapter hci0 bench >/dev/null
gdbus call --system -d org.bluez -o / -m org.bluez.Mock.AddDevice hci0 11:22:33:44:55:66 Headset >/dev/null
gdbus call --system -d org.bluez -o / -m org.bluez.Mock.PairDevice hci0 11:22:33:44:55:66 1048 >/dev/null
gdbus call --system -d org.bluez -o / -m org.bluez.Mock.ConnectDevice hci0 11:22:33:44:55:66 >/dev/null
"$build/bench/shell/bench_shell_start" "$@" --defaults '{"systemEvents.bluetoothLiveActivity": true}'
