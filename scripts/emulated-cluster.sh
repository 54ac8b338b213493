#!/bin/bash
# A small cluster on one machine, as real as one machine allows: hosts with
# their own network, host name, IPC and mount namespaces, joined by a
# bridge, each running its own sshd with a throw-away key; a storage host
# that serves the shared working folder over sshfs, or two that serve it as
# a GlusterFS volume. Sets the cluster up, runs one command on the first
# host and takes everything down again.
#
#   emulated-cluster.sh [options] [--] COMMAND...
#
#   --hosts N          compute hosts qv1 ... qvN (default 3)
#   --share local      the working folder is one local folder that every host
#                      sees at the same path (default)
#   --share sshfs      the working folder is the storage host's, mounted by
#                      every compute host over sshfs
#   --share glusterfs-distributed, --share glusterfs-replicated
#                      the working folder is on a GlusterFS volume of two
#                      storage hosts, qvstore and qvstore2, each running
#                      glusterd with a brick of its own: files spread over
#                      the two bricks, or every file on both; every compute
#                      host mounts it with the FUSE client. A brick that
#                      cannot be reached counts as down after 3 s.
#   --unmounted HOST   with sshfs: HOST does not mount the share, and sees the
#                      local folder under the mount point instead
#   --missing HOST     the working folder does not exist on HOST
#   --results DIR      copies the results files of the working folder to DIR
#                      at the end
#   --shared-ipc       the hosts share this machine's IPC namespace and
#                      /dev/shm, so that an MPI may pass messages between
#                      them through shared memory instead of the network
#
# COMMAND runs on qv1 as root, in the working folder, with
#   QV_HOSTS   the compute hosts, "qv1,qv2,qv3"
#   QV_WORK    the working folder (the same path on every host)
#   QV_DISK    with sshfs: the storage host's folder behind the share, as
#              this machine sees it
#   QV_CTL     a helper: "$QV_CTL cut HOST" takes HOST off the network,
#              "$QV_CTL restore HOST" puts it back, "$QV_CTL on HOST CMD..."
#              runs CMD on HOST, "$QV_CTL sshd-down HOST" stops HOST's sshd
# and ~/hosts.mpich and ~/hosts.openmpi, host files naming the compute
# hosts with one process each, and exits with COMMAND's status. Needs root,
# namespaces and, for sshfs, FUSE; for GlusterFS, FUSE and glusterd (Debian:
# glusterfs-server, glusterfs-client). Nothing is left behind: every
# process started on the hosts is ended, every mount goes with its
# namespace, and the state folder is removed.
set -euo pipefail

self=$(readlink -f "$0")
subnet=10.213.0

# ---------------------------------------------------------------- on a host
# The first process of a host, inside its new namespaces: the host's own
# name, home, /run and shared memory, then sshd once the network is up.
if [ "${1:-}" = "--host-init" ]; then
  state=$2 host=$3
  hostname "$host"
  mount --make-rprivate /
  mount -t tmpfs -o mode=0700 tmpfs /root
  mkdir -m 700 /root/.ssh
  cp "$state/ssh/id" "$state/ssh/id.pub" "$state/ssh/config" /root/.ssh/
  cp "$state/hosts.mpich" "$state/hosts.openmpi" /root/
  mount -t tmpfs tmpfs /run
  mkdir -m 755 /run/sshd
  [ -e "$state/shared-ipc" ] || mount -t tmpfs tmpfs /dev/shm
  mount --bind "$state/etc-hosts" /etc/hosts
  # GlusterFS keeps its state and logs where the packages put them: each
  # host gets its own, gone with its namespace.
  if [ -e "$state/glusterfs" ]; then
    mount -t tmpfs tmpfs /var/lib/glusterd
    mount -t tmpfs tmpfs /var/log/glusterfs
  fi
  if [ -e "$state/missing.$host" ]; then mount -t tmpfs tmpfs "$state/share"; fi
  while [ ! -e "$state/net-up.$host" ]; do sleep 0.05; done
  exec /usr/sbin/sshd -D -e -f "$state/ssh/sshd_config.$host" 2>>"$state/sshd.$host.log"
fi

# ------------------------------------------------------------ control helper
if [ "${1:-}" = "--ctl" ]; then
  state=$2 verb=$3 host=${4:-}
  pid=$(cat "$state/pid.$host")
  case "$verb" in
    cut) nsenter -t "$(cat "$state/pid.switch")" -n ip link set "p-$host" down ;;
    restore) nsenter -t "$(cat "$state/pid.switch")" -n ip link set "p-$host" up ;;
    on) shift 4; exec nsenter -t "$pid" -a -- "$@" ;;
    sshd-down) pkill -KILL -P "$pid" -x sshd ;;
    *) echo "emulated-cluster: unknown verb '$verb' (cut, restore, on, sshd-down)" >&2; exit 2 ;;
  esac
  exit 0
fi

# ------------------------------------------------------------------ options
hosts=3 share=local unmounted="" missing="" ipc=--ipc results=""
while [ $# -gt 0 ]; do
  case "$1" in
    --hosts) hosts=$2; shift 2 ;;
    --share) share=$2; shift 2 ;;
    --unmounted) unmounted=$2; shift 2 ;;
    --missing) missing=$2; shift 2 ;;
    --shared-ipc) ipc=""; shift ;;
    --results) results=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "emulated-cluster: unknown option '$1'" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: emulated-cluster.sh [options] [--] COMMAND..." >&2; exit 2; }
case "$share" in
  local | sshfs) ;;
  glusterfs-distributed | glusterfs-replicated) ;;
  *) echo "emulated-cluster: --share local, sshfs, glusterfs-distributed or glusterfs-replicated" >&2; exit 2 ;;
esac
gluster=""
case "$share" in glusterfs-*) gluster=${share#glusterfs-} ;; esac

why_not=""
if [ "$(id -u)" -ne 0 ]; then why_not="needs root"
elif ! unshare --net --uts --ipc --mount true 2>/dev/null; then why_not="needs network, UTS, IPC and mount namespaces"
elif [ ! -x /usr/sbin/sshd ]; then why_not="needs sshd (openssh-server)"
elif [ "$share" = sshfs ] && { [ ! -e /dev/fuse ] || ! command -v sshfs >/dev/null; }; then why_not="needs FUSE (/dev/fuse) and sshfs"
elif [ -n "$gluster" ] && { [ ! -e /dev/fuse ] || [ ! -x /usr/sbin/glusterd ] || [ ! -x /usr/sbin/mount.glusterfs ]; }; then
  why_not="needs FUSE (/dev/fuse) and GlusterFS (glusterfs-server, glusterfs-client)"
elif [ -n "$gluster" ] && [ ! -d /var/lib/glusterd ]; then why_not="needs /var/lib/glusterd (glusterfs-server)"
fi
if [ -n "$why_not" ]; then
  echo "emulated-cluster: $why_not" >&2
  exit 77
fi

compute=()
for i in $(seq 1 "$hosts"); do compute+=("qv$i"); done
all_hosts=("${compute[@]}" qvstore)
[ -n "$gluster" ] && all_hosts+=(qvstore2)

state=$(mktemp -d /tmp/quelvaric-cluster-XXXXXX)
chmod 755 "$state"
namespaces=()

# Every process in one of the cluster's network namespaces, then the state.
teardown() {
  local round pids
  for round in $(seq 1 50); do
    pids=""
    for proc in /proc/[0-9]*; do
      local ns
      ns=$(readlink "$proc/ns/net" 2>/dev/null) || continue
      for own in "${namespaces[@]}"; do
        [ "$ns" = "$own" ] && pids="$pids ${proc#/proc/}"
      done
    done
    [ -z "$pids" ] && break
    kill -KILL $pids 2>/dev/null || true
    sleep 0.1
  done
  rm -rf "$state"
}
trap teardown EXIT
trap 'exit 130' INT TERM

# Keys, configurations, host names.
mkdir -p "$state/ssh" "$state/share" "$state/disk"
ssh-keygen -q -t ed25519 -N '' -f "$state/ssh/id"
ssh-keygen -q -t ed25519 -N '' -f "$state/ssh/host_key"
cp "$state/ssh/id.pub" "$state/ssh/authorized_keys"
cat >"$state/ssh/config" <<CONFIG
Host *
  IdentityFile ~/.ssh/id
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  BatchMode yes
  ConnectTimeout 10
  ServerAliveInterval 5
  ServerAliveCountMax 3
CONFIG
{
  echo "127.0.0.1 localhost"
  for i in "${!all_hosts[@]}"; do echo "$subnet.$((i + 1)) ${all_hosts[$i]}"; done
} >"$state/etc-hosts"
# Host files in every host's home, one process per compute host, in each
# MPI's form: Hydra's host:count and Open MPI's "host slots=count".
for host in "${compute[@]}"; do echo "$host:1"; done >"$state/hosts.mpich"
for host in "${compute[@]}"; do echo "$host slots=1"; done >"$state/hosts.openmpi"
for i in "${!all_hosts[@]}"; do
  cat >"$state/ssh/sshd_config.${all_hosts[$i]}" <<CONFIG
ListenAddress $subnet.$((i + 1))
HostKey $state/ssh/host_key
PidFile none
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
AuthorizedKeysFile $state/ssh/authorized_keys
StrictModes no
Subsystem sftp internal-sftp
MaxStartups 100
MaxSessions 100
CONFIG
done
# The working folder. With sshfs it lies on the storage host's disk; a host
# that does not mount the share sees a local folder of the same name.
if [ "$share" = local ]; then
  mkdir "$state/share/work"
else
  mkdir "$state/disk/work" "$state/share/work"
fi
[ -n "$missing" ] && touch "$state/missing.$missing"
[ -n "$gluster" ] && touch "$state/glusterfs"
[ -z "$ipc" ] && touch "$state/shared-ipc"

# Waits until process $1 has left this process's network namespace.
wait_for_namespace() {
  local mine
  mine=$(readlink /proc/self/ns/net)
  for _ in $(seq 1 100); do
    [ "$(readlink "/proc/$1/ns/net" 2>/dev/null)" != "$mine" ] && return 0
    sleep 0.02
  done
  echo "emulated-cluster: a host did not start" >&2
  return 1
}

# The switch: a namespace of its own holding the bridge.
unshare --net --fork sleep infinity 2>>"$state/host.log" &
disown
echo $! >"$state/pid.switch"
wait_for_namespace "$(cat "$state/pid.switch")"
switch_pid=$(cat "$state/pid.switch")
namespaces+=("$(readlink "/proc/$switch_pid/ns/net")")
nsenter -t "$switch_pid" -n ip link add br0 type bridge
nsenter -t "$switch_pid" -n ip link set br0 up

for i in "${!all_hosts[@]}"; do
  host=${all_hosts[$i]}
  unshare --net --uts $ipc --mount --fork "$self" --host-init "$state" "$host" 2>>"$state/host.log" &
  disown
  echo $! >"$state/pid.$host"
  wait_for_namespace "$!"
  pid=$(cat "$state/pid.$host")
  namespaces+=("$(readlink "/proc/$pid/ns/net")")
  ip link add eth0 netns "$pid" type veth peer name "p-$host" netns "$switch_pid"
  nsenter -t "$switch_pid" -n ip link set "p-$host" master br0 up
  nsenter -t "$pid" -n ip link set lo up
  nsenter -t "$pid" -n ip addr add "$subnet.$((i + 1))/24" dev eth0
  nsenter -t "$pid" -n ip link set eth0 up
  touch "$state/net-up.$host"
done

first_pid=$(cat "$state/pid.qv1")
on_first() { nsenter -t "$first_pid" -a -- "$@"; }
for host in "${all_hosts[@]}"; do
  for try in $(seq 1 100); do
    on_first ssh "$host" true 2>/dev/null && break
    [ "$try" = 100 ] && { echo "emulated-cluster: sshd on $host does not answer" >&2; exit 1; }
    sleep 0.1
  done
done

if [ "$share" = sshfs ]; then
  for host in "${compute[@]}"; do
    [ "$host" = "$unmounted" ] && continue
    [ "$host" = "$missing" ] && continue
    nsenter -t "$(cat "$state/pid.$host")" -a -- \
      sshfs "qvstore:$state/disk" "$state/share" -o reconnect,ServerAliveInterval=5
  done
fi

# GlusterFS: glusterd on both storage hosts, which form a pool; a volume of
# a brick on each; the FUSE client on every compute host; then the working
# folder on the volume.
on_host() { local host=$1; shift; nsenter -t "$(cat "$state/pid.$host")" -a -- "$@"; }
wait_until() { # <what> <command...>: up to 30 s
  local what=$1; shift
  for _ in $(seq 1 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "emulated-cluster: $what" >&2
  return 1
}
if [ -n "$gluster" ]; then
  for host in qvstore qvstore2; do
    mkdir "$state/brick.$host"
    on_host "$host" glusterd -p /run/glusterd.pid
    wait_until "glusterd on $host does not answer" on_host "$host" gluster --mode=script pool list
  done
  on_host qvstore gluster --mode=script peer probe qvstore2 >/dev/null
  joined() { on_host qvstore gluster --mode=script peer status >"$state/peers" 2>/dev/null &&
    grep -q 'Peer in Cluster (Connected)' "$state/peers"; }
  wait_until "qvstore2 does not join the pool" joined
  layout=""
  [ "$gluster" = replicated ] && layout="replica 2"
  # shellcheck disable=SC2086
  on_host qvstore gluster --mode=script volume create qv $layout \
    "qvstore:$state/brick.qvstore/brick" "qvstore2:$state/brick.qvstore2/brick" force >/dev/null
  on_host qvstore gluster --mode=script volume set qv network.ping-timeout 3 >/dev/null
  on_host qvstore gluster --mode=script volume start qv >/dev/null
  for host in "${compute[@]}"; do
    [ "$host" = "$missing" ] && continue
    wait_until "$host cannot mount the GlusterFS volume" \
      on_host "$host" mount -t glusterfs -o backup-volfile-servers=qvstore2 qvstore:/qv "$state/share"
  done
  on_first mkdir -p "$state/share/work"
fi

hosts_list=$(IFS=,; echo "${compute[*]}")
ctl="$state/ctl"
printf '#!/bin/sh\nexec %q --ctl %q "$@"\n' "$self" "$state" >"$ctl"
chmod +x "$ctl"
status=0
on_first env QV_HOSTS="$hosts_list" QV_WORK="$state/share/work" QV_DISK="$state/disk" \
  QV_CTL="$ctl" sh -c 'cd "$QV_WORK" && exec "$@"' command "$@" || status=$?
if [ -n "$results" ]; then
  mkdir -p "$results"
  folder="$state/share/work"
  [ "$share" = sshfs ] && folder="$state/disk/work"
  # A GlusterFS volume is mounted in the hosts' namespaces only.
  on_first sh -c 'cp "$1"/results_drives_windows_clusters* "$2"/' copy "$folder" "$results" \
    2>/dev/null || true
fi
exit "$status"
