#!/usr/bin/env bash
# Backups and reports onto memory sticks: FAT32, exFAT and NTFS images mounted through FUSE as a
# desktop mounts them. On each, a backup is written whole and restores, an existing one is never
# replaced, an empty file is filled; a report is written, and replaces an older one whole, in every
# format; a folder in the way gives the system's text. A writer killed there leaves what the README
# says: the chosen name as it was (for a new backup, at most an empty file under it) and at most
# one hidden .tovalin-XXXXXX.tmp, after which the same command works. A data folder works on exFAT
# and NTFS, what a killed backup left in its staging room going at the next start; on FUSE's FAT,
# which loses what a second descriptor adds to a file, start-up refuses it with its reason.
# Skipped (77) where no stick can be mounted (no FUSE, no loop device, not root).
set -u
invoke="$1"
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/kills.sh"
source "$(dirname "$0")/lib/sticks.sh"
trap 'unmount_sticks; rm -rf "$dir"' EXIT

data="$dir/data"
token="session_5eed0123456789abcdef"
"$invoke" --data-dir "$data" get_company_name >/dev/null
make_session "$data/stock.db" "$token"
# About 8 MB of audit rows and 300,000 movements.
fill_for_kills "$data/stock.db" 8

# Each prints the command's reply (its value, or its error text).
call() { "$invoke" --data-dir "$data" "$@" 2>&1; }
backup() { call backup_create "{\"payload\":{\"token\":\"$token\",\"output_path\":\"$1\"}}"; }
backup_args() { echo "{\"payload\":{\"token\":\"$token\",\"output_path\":\"$1\"}}"; }
report_args() {  # PATH FORMAT [KIND]
    echo "{\"payload\":{\"token\":\"$token\",\"kind\":\"${3:-movements}\",\"format\":\"$2\",\"output_path\":\"$1\"}}"
}
report() { call report_export "$(report_args "$@")"; }
content() { [ -e "$1" ] && head -c 4 "$1" | od -An -c | tr -d ' ' || echo absent; }

# What a writer killed in FOLDER left, beside the names listed in KEEP (their content unchanged):
# "clean", or what is amiss. NAME, the chosen name, must be absent, or hold what it held (BEFORE:
# "absent", or a file's copy), or, for a new backup (ALLOW_EMPTY), be empty; every other new name a
# hidden .tovalin-XXXXXX.tmp, one at most. The hidden files are then removed, as the README
# tells users they may.
left_by_kill() {  # FOLDER NAME BEFORE ALLOW_EMPTY KEEP...
    local folder=$1 name=$2 before=$3 allow_empty=$4 amiss="" hidden=0 f
    shift 4
    if [ -e "$folder/$name" ]; then
        if [ "$before" == absent ]; then
            [ "$allow_empty" == yes ] && [ ! -s "$folder/$name" ] || amiss+=" $name holds something"
        else
            cmp -s "$before" "$folder/$name" || amiss+=" $name changed"
        fi
    elif [ "$before" != absent ]; then
        amiss+=" $name gone"
    fi
    for f in $(ls -A "$folder"); do
        [ "$f" == "$name" ] && continue
        [[ " $* " == *" $f "* ]] && continue
        if [[ "$f" =~ ^\.tovalin-[A-Za-z0-9]{6}\.tmp$ ]]; then
            hidden=$((hidden + 1))
            rm -f "$folder/$f"
        else
            amiss+=" $f"
        fi
    done
    [ "$hidden" -le 1 ] || amiss+=" $hidden hidden files"
    echo "${amiss:-clean}"
}

# A backup on the disk, whose bytes every backup of the same data repeats: what is written on a
# stick is compared with it, not read back through the database engine, which FUSE's FAT serves
# slowly (it walks a file's clusters from the start at every read).
# A restore changes the schema's cookie, and so the bytes: the reference is made again after one.
make_reference() {
    rm -f "$dir/reference.sqlite"
    check "the reference backup" "$(backup "$dir/reference.sqlite")" "\"$dir/reference.sqlite\""
    check "the reference is whole" \
        "$(sqlite3 "$dir/reference.sqlite" "PRAGMA quick_check; SELECT count(*) FROM stock_movements")" $'ok\n300000'
}
same_as_reference() { cmp -s "$dir/reference.sqlite" "$1" && echo same || echo differs; }
make_reference

mounted=0
for kind in fat exfat ntfs; do
    stick="$dir/stick-$kind"
    if ! mount_stick "$kind" "$dir/$kind.img" "$stick" 1G; then
        echo "note: no $kind stick can be mounted here"
        continue
    fi
    mounted=$((mounted + 1))
    out="$stick/Sauvegardes"
    mkdir "$out"

    check "$kind: backup" "$(backup "$out/b.sqlite")" "\"$out/b.sqlite\""
    check "$kind: the backup is whole" "$(same_as_reference "$out/b.sqlite")" "same"
    printf 'not a backup' >"$out/other.sqlite"
    check "$kind: a backup is never written over" "$(backup "$out/other.sqlite")" \
        "error returned from database: (code: 1) output file already exists"
    check "$kind: nor is another file" "$(backup "$out/b.sqlite")" \
        "error returned from database: (code: 1) output file already exists"
    check "$kind: both stay" "$(cat "$out/other.sqlite") $(same_as_reference "$out/b.sqlite")" "not a backup same"
    : >"$out/empty.sqlite"
    check "$kind: an empty file is filled" "$(backup "$out/empty.sqlite")" "\"$out/empty.sqlite\""
    check "$kind: filled whole" "$(same_as_reference "$out/empty.sqlite")" "same"

    for format in csv excel pdf; do
        check "$kind: $format report" "$(report "$out/new.$format" "$format" products)" "\"$out/new.$format\""
        printf 'an older report' >"$out/old.$format"
        check "$kind: $format report over an older one" "$(report "$out/old.$format" "$format" products)" \
            "\"$out/old.$format\""
    done
    # Workbooks and PDF documents carry the time they were made: read whole instead.
    check "$kind: reports replaced whole" "$(cmp "$out/new.csv" "$out/old.csv" && echo same) \
$(unzip -tq "$out/old.excel" >/dev/null && echo sound) $(pdfinfo "$out/old.pdf" >/dev/null && echo sound)" \
        "same sound sound"
    check "$kind: what each format begins with" "$(content "$out/old.csv") $(content "$out/old.excel") $(content "$out/old.pdf")" \
        "id,c PK003004 %PDF"
    mkdir "$out/folder.csv"
    check "$kind: a folder in the way" "$(report "$out/folder.csv" csv)" "Is a directory (os error 21)"
    rmdir "$out/folder.csv"
    check "$kind: nothing else on the stick" "$(ls -A "$out" | tr '\n' ' ')" \
        "b.sqlite empty.sqlite new.csv new.excel new.pdf old.csv old.excel old.pdf other.sqlite "

    keep=(b.sqlite empty.sqlite new.csv new.excel new.pdf old.csv old.excel old.pdf other.sqlite)
    check "$kind: backup killed while copied onto the stick" \
        "$(kill_when "hidden_in $out -s" "rm -f $out/k.sqlite" backup_create "$(backup_args "$out/k.sqlite")")" "137"
    check "$kind: what the killed backup left" "$(left_by_kill "$out" k.sqlite absent yes "${keep[@]}")" "clean"
    check "$kind: the next backup there" "$(backup "$out/k.sqlite")" "\"$out/k.sqlite\""
    check "$kind: written whole" "$(same_as_reference "$out/k.sqlite")" "same"
    check "$kind: report killed while written onto the stick" \
        "$(kill_when "hidden_in $out -s" "rm -f $out/k.csv" report_export "$(report_args "$out/k.csv" csv)")" "137"
    check "$kind: what the killed report left" "$(left_by_kill "$out" k.csv absent no "${keep[@]}" k.sqlite)" "clean"
    cp "$out/old.csv" "$dir/old.copy"
    check "$kind: report killed while replacing one" \
        "$(kill_when "hidden_in $out -s" true report_export "$(report_args "$out/old.csv" csv)")" "137"
    check "$kind: the report it was replacing" \
        "$(left_by_kill "$out" old.csv "$dir/old.copy" no "${keep[@]}" k.sqlite)" "clean"
    check "$kind: restore from the stick" "$(call backup_restore \
        "{\"payload\":{\"token\":\"$token\",\"path\":\"$out/b.sqlite\"}}")" "null"
    make_reference

    # The data folder itself on the stick, filled by a restore of the backup made above.
    stick_data="$stick/Tovalin"
    started=$("$invoke" --data-dir "$stick_data" get_company_name 2>&1)
    code=$?
    if [ "$kind" == fat ]; then
        check "fat: a data folder refused at start" "$code $started" "101 Impossible d'initialiser la base de données: \
Le dossier de données « $stick_data » est sur un système de fichiers qui ne garde pas ce qu'on y écrit : un \
fichier agrandi après coup y perd ce qui a été ajouté, et la base de données s'y abîmerait. Placez le dossier de \
données sur un autre disque."
        check "fat: nothing written there" "$(ls -A "$stick_data" | tr '\n' ' ')" ".tovalin-staging "
        continue
    fi
    check "$kind: a data folder starts" "$code $started" "0 null"
    saved_data=$data
    data=$stick_data
    make_session "$data/stock.db" "$token"
    check "$kind: restored there" "$(call backup_restore \
        "{\"payload\":{\"token\":\"$token\",\"path\":\"$out/b.sqlite\"}}")" "null"
    for picture in Zm9v YmFy; do
        check "$kind: picture $picture" "$(call product_set_image \
            "{\"payload\":{\"token\":\"$token\",\"product_id\":1,\"image_base64\":\"$picture\"}}")" "null"
        check "$kind: logo $picture" "$(call set_company_logo "{\"payload\":{\"image_base64\":\"$picture\"}}")" "null"
    done
    check "$kind: the picture and the logo" "$(cat "$data/images/product_1.png" "$data/company_logo.png")" "barbar"
    matches "$kind: a backup in its backups folder" "$(call backup_create "{\"payload\":{\"token\":\"$token\"}}")" \
        "^\"$data/backups/backup-[0-9]{8}-[0-9]{6}\.sqlite\"$"
    backup_there=$(ls "$data/backups")
    check "$kind: backup killed while its copy is made in the staging room" \
        "$(kill_when "copy_in_room $data" true backup_create "$(backup_args "$data/backups/k.sqlite")")" "137"
    check "$kind: the staging room after the next start" \
        "$(call get_company_name >/dev/null; ls -A "$data/.tovalin-staging")" ""
    check "$kind: the backups folder after the kill" "$(ls -A "$data/backups")" "$backup_there"
    matches "$kind: a report in its exports folder" \
        "$(call report_export "{\"payload\":{\"token\":\"$token\",\"kind\":\"products\",\"format\":\"pdf\"}}")" \
        "^\"$data/exports/report-products-[0-9]{8}-[0-9]{6}\.pdf\"$"
    check "$kind: the database is sound" \
        "$(sqlite3 "$data/stock.db" "PRAGMA integrity_check; SELECT count(*) FROM stock_movements")" $'ok\n300000'
    data=$saved_data
done

[ "$mounted" -gt 0 ] || { echo "no stick could be mounted: skipped"; exit 77; }
finish
