#!/usr/bin/env bash
# Runs a command with the servers the tests use, each on a loopback port of its own, and stops
# them afterwards:
#   - a private D-Bus session with an unlocked Secret Service (gnome-keyring)
#   - a throwaway PostgreSQL cluster      TALU_TEST_PG_PORT, TALU_TEST_PG_USER, TALU_TEST_PG_PASSWORD
#   - an sshd with its own keys           TALU_TEST_SSH_PORT, TALU_TEST_SSH_USER, TALU_TEST_SSH_KEY,
#     client keys, an agent, a password   TALU_TEST_SSH_KEYS, _PASS_PHRASE, _AGENT_SOCK,
#     user and a keyboard-interactive one _PASSWORD_USER, _PASSWORD, _KBDINT_PORT, TALU_TEST_SSHD_CONFIG
#   - a redis-server                      TALU_TEST_REDIS_PORT, TALU_TEST_REDIS_HOST
#   - an X server (Xvfb)                  DISPLAY
#   - a TDS 7.4 test server (tests/mssql)  TALU_TEST_MSSQL_PORT (TLS with a certificate of a test
#                                          CA), TALU_TEST_MSSQL_PLAIN_PORT (no encryption),
#                                          TALU_TEST_MSSQL_CA, _USER, _PASSWORD, _DB
# Usage: scripts/with-test-services.sh COMMAND [ARGS...]
set -euo pipefail

if [[ -z ${TALU_SERVICES_INNER:-} ]]; then
  WORK=$(mktemp -d /tmp/talu-services.XXXXXX)
  chmod 755 "$WORK"
  export TALU_SERVICES_WORK=$WORK
  mkdir -p "$WORK/home" "$WORK/runtime" "$WORK/data"
  chmod 700 "$WORK/runtime"
  export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime XDG_DATA_HOME=$WORK/data
  export TALU_SERVICES_INNER=1
  # The Secret Service lives on the session bus, so everything runs inside it.
  exec dbus-run-session -- "$0" "$@"
fi

WORK=$TALU_SERVICES_WORK
pids=()
cleanup() {
  set +e
  if [[ -n ${PGDATA_DIR:-} ]]; then
    su postgres -s /bin/sh -c "pg_ctl -D '$PGDATA_DIR' -m fast -w stop" >/dev/null 2>&1
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Secret Service
printf 'talu-test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
export TALU_REQUIRE_SECRET_SERVICE=1
export TALU_REQUIRE_SERVERS=1

# PostgreSQL: initdb refuses root, so the cluster belongs to the postgres user.
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [[ -n $PGBIN && -x $PGBIN/initdb ]]; then
  export PATH=$PGBIN:$PATH
  PGDATA_DIR=$WORK/pg/data
  mkdir -p "$WORK/pg/sock"
  chown -R postgres "$WORK/pg"
  TALU_TEST_PG_PORT=$(free_port)
  su postgres -s /bin/sh -c "initdb -D '$PGDATA_DIR' -U postgres --auth=trust -E UTF8 --locale=C.UTF-8" >"$WORK/pg/initdb.log" 2>&1
  # Password authentication over TCP, so that the tests exercise real credentials.
  printf 'local all all trust\nhost all postgres 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 scram-sha-256\n' >"$PGDATA_DIR/pg_hba.conf"
  su postgres -s /bin/sh -c "pg_ctl -D '$PGDATA_DIR' -o \"-p $TALU_TEST_PG_PORT -k $WORK/pg/sock -c listen_addresses=127.0.0.1\" -l '$WORK/pg/server.log' -w start" >/dev/null
  export TALU_TEST_PG_PORT TALU_TEST_PG_HOST=127.0.0.1
  export TALU_TEST_PG_USER=talu_test TALU_TEST_PG_PASSWORD='p@ss/w?rd%20x' TALU_TEST_PG_DB=talu_test
  psql -h "$WORK/pg/sock" -p "$TALU_TEST_PG_PORT" -U postgres -q -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE $TALU_TEST_PG_USER LOGIN SUPERUSER PASSWORD '$TALU_TEST_PG_PASSWORD'" \
    -c "CREATE DATABASE $TALU_TEST_PG_DB OWNER $TALU_TEST_PG_USER" >/dev/null
fi

# sshd with its own host key and authorised client keys of every form the tunnel reads (all
# made now and removed afterwards), a test SSH agent holding one of them, and a test user that
# logs in with a password. SSH_AUTH_SOCK stays unset for everything else, so that no test
# authenticates through an agent by accident.
unset SSH_AUTH_SOCK SSH_AGENT_PID
if [[ -x /usr/sbin/sshd ]]; then
  S=$WORK/ssh
  mkdir -p "$S" /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$S/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$S/client_key"
  export TALU_TEST_SSH_PASS_PHRASE='c0rrect h0rse'
  ssh-keygen -q -t ed25519 -N "$TALU_TEST_SSH_PASS_PHRASE" -f "$S/encrypted_ed25519"
  ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f "$S/rsa_pem"
  ssh-keygen -q -t rsa -b 2048 -m PEM -N "$TALU_TEST_SSH_PASS_PHRASE" -f "$S/rsa_pem_encrypted"
  ssh-keygen -q -t ed25519 -N '' -f "$S/agent_key"
  cat "$S"/{client_key,encrypted_ed25519,rsa_pem,rsa_pem_encrypted,agent_key}.pub >"$S/authorized_keys"
  ssh-agent -a "$S/agent.sock" -s >"$S/agent.env"
  pids+=($(sed -n 's/^SSH_AGENT_PID=\([0-9]*\);.*/\1/p' "$S/agent.env"))
  SSH_AUTH_SOCK=$S/agent.sock ssh-add -q "$S/agent_key" 2>/dev/null
  export TALU_TEST_SSH_KEYS=$S TALU_TEST_SSH_AGENT_SOCK=$S/agent.sock
  # The password user: created once on this machine, its password set on every run.
  export TALU_TEST_SSH_PASSWORD_USER=talu_ssh_test TALU_TEST_SSH_PASSWORD='tunnel pw 1'
  id -u "$TALU_TEST_SSH_PASSWORD_USER" >/dev/null 2>&1 ||
    useradd -M -d /nonexistent -s /bin/sh "$TALU_TEST_SSH_PASSWORD_USER" 2>/dev/null || true
  printf '%s:%s\n' "$TALU_TEST_SSH_PASSWORD_USER" "$TALU_TEST_SSH_PASSWORD" | chpasswd
  TALU_TEST_SSH_PORT=$(free_port)
  cat >"$S/sshd_config" <<CONF
ListenAddress 127.0.0.1
HostKey $S/host_key
AuthorizedKeysFile $S/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
AllowTcpForwarding yes
CONF
  /usr/sbin/sshd -D -e -f "$S/sshd_config" -o "Port=$TALU_TEST_SSH_PORT" \
    -o "PidFile=$S/sshd.pid" 2>"$S/sshd.log" &
  pids+=($!)
  # A second one that takes the password through keyboard-interactive (PAM) only.
  TALU_TEST_SSH_KBDINT_PORT=$(free_port)
  /usr/sbin/sshd -D -e -f "$S/sshd_config" -o "Port=$TALU_TEST_SSH_KBDINT_PORT" -o UsePAM=yes \
    -o PasswordAuthentication=no -o KbdInteractiveAuthentication=yes \
    -o "PidFile=$S/sshd-kbdint.pid" 2>"$S/sshd-kbdint.log" &
  pids+=($!)
  export TALU_TEST_SSH_PORT TALU_TEST_SSH_KBDINT_PORT TALU_TEST_SSH_HOST=127.0.0.1
  export TALU_TEST_SSH_USER=$(id -un) TALU_TEST_SSHD_CONFIG=$S/sshd_config
  export TALU_TEST_SSH_KEY=$S/client_key TALU_TEST_SSH_HOST_KEY=$S/host_key.pub
fi

# Redis without persistence; DEBUG is allowed from loopback so that tests can fill keys.
if [[ -x /usr/bin/redis-server ]]; then
  mkdir -p "$WORK/redis"
  TALU_TEST_REDIS_PORT=$(free_port)
  /usr/bin/redis-server --port "$TALU_TEST_REDIS_PORT" --bind 127.0.0.1 --save '' \
    --appendonly no --dir "$WORK/redis" --enable-debug-command local \
    --logfile "$WORK/redis/redis.log" &
  pids+=($!)
  for _ in $(seq 100); do
    [[ $(redis-cli -p "$TALU_TEST_REDIS_PORT" ping 2>/dev/null) == PONG ]] && break
    sleep 0.05
  done
  export TALU_TEST_REDIS_PORT TALU_TEST_REDIS_HOST=127.0.0.1
fi

# TDS 7.4 test server with a certificate signed by a test CA made now; a second instance
# without encryption.
if command -v openssl >/dev/null; then
  M=$WORK/mssql
  mkdir -p "$M"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$M/ca.key" -out "$M/ca.pem" -days 2 \
    -subj "/CN=Talu Test CA" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -keyout "$M/server.key" -out "$M/server.csr" \
    -subj "/CN=127.0.0.1" >/dev/null 2>&1
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$M/ext.cnf"
  openssl x509 -req -in "$M/server.csr" -CA "$M/ca.pem" -CAkey "$M/ca.key" -CAcreateserial \
    -out "$M/server.pem" -days 2 -extfile "$M/ext.cnf" >/dev/null 2>&1
  export TALU_TEST_MSSQL_HOST=127.0.0.1 TALU_TEST_MSSQL_USER=talu_test TALU_TEST_MSSQL_DB=talu_test
  export TALU_TEST_MSSQL_PASSWORD="p;w'd=x{1}" TALU_TEST_MSSQL_CA=$M/ca.pem
  TDS_SERVER=$(dirname "$0")/../tests/mssql/tds_test_server.py
  for mode in tls plain; do
    extra=()
    [[ $mode == plain ]] && extra=(--no-encryption)
    python3 "$TDS_SERVER" --port-file "$M/$mode.port" --cert "$M/server.pem" --key "$M/server.key" \
      --user "$TALU_TEST_MSSQL_USER" --password "$TALU_TEST_MSSQL_PASSWORD" \
      --database "$TALU_TEST_MSSQL_DB" "${extra[@]}" 2>"$M/$mode.log" &
    pids+=($!)
  done
  for _ in $(seq 100); do
    [[ -s $M/tls.port && -s $M/plain.port ]] && break
    sleep 0.1
  done
  export TALU_TEST_MSSQL_PORT=$(cat "$M/tls.port") TALU_TEST_MSSQL_PLAIN_PORT=$(cat "$M/plain.port")
  export TALU_TEST_MSSQL_LOG=$M/tls.log
fi

# X server for the desktop window tests.
if command -v Xvfb >/dev/null; then
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    break
  done
fi

"$@"
