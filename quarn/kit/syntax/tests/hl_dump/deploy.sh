#!/bin/sh
# Copies the build where it belongs.
DEST="${1:-/tmp/out}"
sudo cp -r build "$DEST/$(date +%F)" && echo done
cat <<EOF2 > notes.txt
built $DEST
EOF2
