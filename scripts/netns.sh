# SPDX-License-Identifier: MIT
# Sourced by the scripts that run tests, fuzzers and the benchmark: they run inside a
# private network namespace that has nothing but loopback, so no test, not even a failing
# one or one with a default server, can send a packet or a DNS query off the machine.
#
#   source "$top/scripts/netns.sh"
#   isolate_network "$0" "$@"   # after anything that needs the network (deps.sh)
#
# Already alone with loopback (CI's own namespace, or the re-run below): brings lo up and
# returns. Otherwise runs the script again in a new namespace: as root with unshare --net,
# else in a user namespace of its own as well.

# The interfaces of this process's network namespace (/proc/net is per namespace, unlike a
# sysfs mounted outside it).
netns_interfaces() {
    awk -F: 'NR > 2 {gsub(/ /, "", $1); print $1}' /proc/net/dev
}

isolate_network() {
    if [ "$(netns_interfaces | tr '\n' ' ')" = "lo " ]; then
        ip link set lo up
        return 0
    fi
    if [ -n "${NAMEWICK_NETNS:-}" ]; then
        echo "$(basename "$1"): still sees network interfaces other than lo: $(netns_interfaces | tr '\n' ' ')" >&2
        exit 1
    fi
    command -v unshare >/dev/null && command -v ip >/dev/null || {
        echo "$(basename "$1"): needs unshare (util-linux) and ip (iproute2) for a private network namespace" >&2
        exit 1
    }
    local isolate=(unshare --net)
    [ "$(id -u)" -eq 0 ] || isolate=(unshare --user --map-root-user --net)
    export NAMEWICK_NETNS=1
    exec "${isolate[@]}" -- bash "$@"
}
