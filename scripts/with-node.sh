#!/bin/sh
# with-node.sh BUILD_DIR COMMAND [ARGS...]: runs COMMAND on the Node that install-deps.sh chose,
# the one it fetched into BUILD_DIR/node or else the machine's own, trusting what the machine
# trusts. Behind a proxy that intercepts TLS, the machine's certificate bundle holds the proxy's
# authority, which a Node from elsewhere does not know; and npm reads the machine's settings
# (registry, proxy, cafile) from /etc/npmrc, where a fetched npm would look into its own prefix.
# TOVALIN_SYSTEM_CA and TOVALIN_SYSTEM_NPMRC name other files, for the tests.
set -eu
node_dir=$1/node
shift
ca=${TOVALIN_SYSTEM_CA:-/etc/ssl/certs/ca-certificates.crt}
npmrc=${TOVALIN_SYSTEM_NPMRC:-/etc/npmrc}
# A setting of the user's own is kept.
if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r "$ca" ]; then
  export NODE_EXTRA_CA_CERTS="$ca"
fi
if [ -x "$node_dir/bin/node" ]; then
  PATH="$node_dir/bin:$PATH"
  if [ -z "${npm_config_globalconfig:-}" ] && [ -f "$npmrc" ]; then
    export npm_config_globalconfig="$npmrc"
  fi
fi
# Nothing asks the registry whether a newer npm exists: the build must work offline.
export npm_config_update_notifier=false
exec "$@"
