# Memory sticks for the script tests and the benchmarks: an image of a FAT32, exFAT or NTFS file
# system mounted through FUSE as a desktop mounts a stick, with the drivers Debian ships (fusefat,
# exfat-fuse on a loop device as on a stick's partition, ntfs-3g). unmount_sticks unmounts them and
# lets their loop devices go; call it on exit.

stick_mounts=()
stick_loops=()

# mount_stick KIND IMAGE FOLDER [SIZE]: makes the image (256 MB, sparse, by default) and mounts it
# at FOLDER; fails when the file system cannot be made or mounted here (no FUSE, no loop device).
mount_stick() {
    local kind=$1 image=$2 at=$3 size=${4:-256M} loop
    mkdir -p "$at" && truncate -s "$size" "$image" || return 1
    case $kind in
        fat)
            mkfs.fat -F 32 "$image" >/dev/null 2>&1 && fusefat -o rw+ "$image" "$at" >/dev/null 2>&1 || return 1 ;;
        exfat)
            mkfs.exfat "$image" >/dev/null 2>&1 || return 1
            loop=$(losetup -f --show "$image" 2>/dev/null) || return 1
            stick_loops+=("$loop")
            mount.exfat-fuse "$loop" "$at" >/dev/null 2>&1 || return 1 ;;
        ntfs)
            mkntfs -F -f -q "$image" >/dev/null 2>&1 && ntfs-3g "$image" "$at" >/dev/null 2>&1 || return 1 ;;
        *) return 1 ;;
    esac
    stick_mounts+=("$at")
    mountpoint -q "$at"
}

unmount_sticks() {
    local at loop
    for at in "${stick_mounts[@]}"; do fusermount -u "$at" 2>/dev/null || umount -l "$at" 2>/dev/null; done
    for loop in "${stick_loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
    stick_mounts=()
    stick_loops=()
}
