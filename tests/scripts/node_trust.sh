#!/usr/bin/env bash
# Behind a proxy that intercepts TLS, the fetched Node and its npm trust what the machine trusts:
# a local TLS server whose certificate comes from a test authority found only in a copy of the
# system bundle (standing for the proxy's authority added to the machine's bundle) is trusted by
# the fetched Node and npm as scripts/with-node.sh runs them, and refused by the same Node without
# it; npm reads the machine's /etc/npmrc. node_trust.sh SOURCE_DIR BUILD_DIR
source "$(dirname "$0")/lib/node.sh"

fake_node "$dir/old" v18.20.4
PATH="$dir/old:$dir/machine" bash "$src/scripts/install-deps.sh" "$dir/build" >"$dir/log" 2>&1 || cat "$dir/log"
check "fetched Node" "$("$dir/build/node/bin/node" --version 2>&1)" "v$node_version"

# The test authority, and the server's certificate for 127.0.0.1 that it signs.
cd "$dir" || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Test proxy authority" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
  -out server.pem 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt ca.pem >bundle.pem

mkdir -p www/-
echo '{}' >www/-/ping
echo 'trusted' >www/hello.txt
# The server says its port on a pipe once it listens; the test reads it there, however long the
# start takes.
mkfifo port
python3 -c '
import http.server, os, ssl, sys
os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()' "$dir/www" "$dir/server.pem" "$dir/server.key" >port 2>server.log &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$dir"' EXIT
if ! read -r port_number <port || [ -z "$port_number" ]; then
  echo "set-up failed: the test's TLS server did not start"
  cat server.log
  exit 1
fi
url="https://127.0.0.1:$port_number"

# What the user's environment holds must not decide the result; npm's own files go to $dir/home.
unset NODE_EXTRA_CA_CERTS NODE_OPTIONS SSL_CERT_FILE SSL_CERT_DIR npm_config_globalconfig npm_config_cafile
export HOME="$dir/home"
mkdir -p "$HOME"
printf 'registry=%s/\ncafile=%s\n' "$url" "$dir/bundle.pem" >npmrc

get='require("https").get(process.argv[1], r => { r.on("data", d => process.stdout.write(d)) })
  .on("error", e => { console.log(e.code); process.exitCode = 1 })'
with_node() {
  TOVALIN_SYSTEM_CA="$dir/bundle.pem" TOVALIN_SYSTEM_NPMRC="$dir/npmrc" \
    sh "$src/scripts/with-node.sh" "$dir/build" "$@" 2>&1
}
check "Node through with-node.sh" "$(with_node node -e "$get" "$url/hello.txt")" "trusted"
check "the fetched Node" "$(with_node sh -c 'command -v node')" "$dir/build/node/bin/node"
check "Node without the system bundle" "$("$dir/build/node/bin/node" -e "$get" "$url/hello.txt" 2>&1)" \
  "UNABLE_TO_VERIFY_LEAF_SIGNATURE"
check "npm reads /etc/npmrc" "$(with_node npm config get registry)" "$url/"
ping=$(with_node npm ping --fetch-retries=0)
check "npm ping through with-node.sh" "$(grep -c 'PONG' <<<"$ping")" "1"
ping=$(PATH="$dir/build/node/bin:$PATH" npm ping --registry "$url/" --fetch-retries=0 2>&1)
check "npm ping without the system bundle" "$(grep -c "^npm error code UNABLE_TO_VERIFY_LEAF_SIGNATURE" <<<"$ping")" "1"

finish
