#!/usr/bin/env bash
# Makes the packages of the tools from the built presets (./run package):
#   OUT/vemix-sfx_VERSION_ARCH.deb          the Linux tools, stubs, CMake package,
#                                           manual pages and bash completion
#   OUT/vemix-sfx-VERSION-windows.zip       sfxbuild.exe beside the stubs and a README
# OUT is the first argument, build/packages by default.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$repo/build/packages}")
host=$repo/build/host
for file in "$host/sfxbuild" "$host/sfxrun" "$host/man/sfxbuild.1" "$repo/build/win32/sfxstub.exe" \
            "$repo/build/win64/sfxstub.exe" "$repo/build/win64/sfxbuild.exe"; do
  [[ -f $file ]] || { echo "$file is missing: build first (./run package builds it)" >&2; exit 1; }
done
version=$("$host/sfxbuild" --version | sed -n 's/^sfxbuild //p')
arch=$(dpkg --print-architecture)
# Every file of both packages takes this time, so that the same build gives the same packages.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || date +%s)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# ---- Debian package: the install tree under /usr, with Debian's own files.
root=$work/deb
DESTDIR=$root cmake --install "$host" --prefix /usr --strip >/dev/null
doc=$root/usr/share/doc/vemix-sfx
install -d "$doc" "$root/DEBIAN"
install -m 644 "$repo/packaging/debian/copyright" "$doc/copyright"
sed "s/@VERSION@/$version/" "$repo/packaging/debian/changelog" | gzip -9n >"$doc/changelog.gz"
gzip -9n "$root"/usr/share/man/man1/*.1
chmod 644 "$root"/usr/share/vemix-sfx/*.exe

# The libraries the two programs need, as dpkg-shlibdeps finds them.
mkdir -p "$work/shlibs/debian"
printf 'Source: vemix-sfx\n\nPackage: vemix-sfx\nArchitecture: any\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$root/usr/bin/sfxbuild" "$root/usr/bin/sfxrun" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$repo/packaging/debian/control.in" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb=$out/vemix-sfx_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"

# ---- The Windows tool: unpacked anywhere, sfxbuild.exe finds the stub beside it.
name=vemix-sfx-$version-windows
folder=$work/zip/$name
mkdir -p "$folder"
cp "$repo/build/win64/sfxbuild.exe" "$folder/sfxbuild.exe"
cp "$repo/build/win32/sfxstub.exe" "$folder/sfxstub.exe"
cp "$repo/build/win64/sfxstub.exe" "$folder/sfxstub-win64.exe"
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$repo/packaging/windows/README.txt" >"$folder/README.txt"
find "$work/zip" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
zip=$out/$name.zip
rm -f "$zip"
(cd "$work/zip" && TZ=UTC zip -qrX "$zip" "$name")
echo "$zip"
