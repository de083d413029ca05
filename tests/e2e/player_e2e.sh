#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs player_e2e.py with a Python that has Pillow (Debian's python3-pil
# serves /usr/bin/python3, which another python3 on the PATH may hide).
here=$(cd "$(dirname "$0")" && pwd)
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import PIL' >/dev/null 2>&1; then
        exec "$candidate" "$here/player_e2e.py" "$@"
    fi
done
echo "skipped: Pillow is not installed"
exit 77
