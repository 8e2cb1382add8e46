#!/usr/bin/env bash
# The catalogue through tovalin-invoke: a category and a product created with a token are listed
# with stock 0.0; a picture sent as a PNG data URL comes back from product_get as a data URL; a list
# too large for the page is refused.
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"
data="$dir/data"

# A first call creates stock.db; then a user and an open session are made in the tables (the
# sessions table keeps the SHA-256 of the token, never the token).
check "empty list" "$("$invoke" --data-dir "$data" products_list)" "[]"
token="session_0123456789abcdef0123456789abcdef"
make_session "$data/stock.db" "$token"

category=$("$invoke" --data-dir "$data" category_create "{\"payload\":{\"token\":\"$token\",\"code\":\"PAP\",\"name\":\"Papeterie\"}}")
check "category id" "$category" "1"
product=$("$invoke" --data-dir "$data" product_create "{\"payload\":{\"token\":\"$token\",\"code\":\"STY-01\",\"name\":\"Stylo bleu\",\"category_id\":$category,\"unit\":\"pièce\"}}")
check "product id" "$product" "1"
check "listed with stock 0.0" "$("$invoke" --data-dir "$data" products_list "{\"categoryId\":$category}")" \
    '[{"product":{"id":1,"code":"STY-01","name":"Stylo bleu","reference_interne":null,"barcode":null,"category_id":1,"brand_manufacturer":null,"unit":"pièce","conditionnement":null,"stock_minimum":0.0,"default_location_id":null,"description_short":null,"description_long":null,"notes_internes":null,"is_active":1},"stock":0.0,"image_path":null,"image_data_url":null}]'
check "audit rows" "$(sqlite3 "$data/stock.db" "SELECT group_concat(action || ':' || entity_id, ',') FROM audit_logs")" \
    "category_create:1,product_create:1"

# A 1x1 PNG.
png="iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="
check "set image" "$("$invoke" --data-dir "$data" product_set_image "{\"payload\":{\"token\":\"$token\",\"product_id\":$product,\"image_base64\":\"data:image/png;base64,$png\"}}")" "null"
check "file written" "$(base64 -w0 "$data/images/product_1.png")" "$png"
detail=$("$invoke" --data-dir "$data" product_get "{\"id\":$product}")
case "$detail" in
    *"\"image_path\":\"$data/images/product_1.png\",\"image_data_url\":\"data:image/png;base64,$png\"}")
        passed=$((passed+1)) ;;
    *) echo "FAIL picture answered back: $detail"; failures=$((failures+1)) ;;
esac
check "no session" "$("$invoke" --data-dir "$data" product_set_image "{\"payload\":{\"token\":\"\",\"product_id\":$product}}")" \
    "Session invalide. Veuillez vous reconnecter."

# A picture whose data URL is longer than the page's longest text (a sparse file, no disk): the
# window leaves it out of its lists, but tovalin-invoke is refused the list, as ever, unread.
truncate -s 1750000000 "$data/images/product_1.png"
refused=$("$invoke" --data-dir "$data" products_list)
case "$refused" in
    "La liste des produits est trop volumineuse pour être affichée (2334 Mo, pour "*" Mo au plus) : ses images sont trop lourdes.")
        passed=$((passed+1)) ;;
    *) echo "FAIL a list too large refused: $refused"; failures=$((failures+1)) ;;
esac

finish
