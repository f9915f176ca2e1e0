#!/bin/sh
# Checks the file type that the package registers, with the tools that read
# it: file(1) with the magic fragment, and update-mime-database with the
# shared-mime-info entry. The archive is made by our writer; the near misses
# are a few bytes written here. Each part is skipped when its tool is
# missing, the whole check (exit 77) when all are.
#
# usage: check_file_type.sh ZALPACK MAGIC MIME_XML
# It works in a directory from mktemp, removed at the end.
set -u
zalpack=$(realpath "$1") magic=$(realpath "$2") xml=$(realpath "$3")

failures=0
ran=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zalx-file-type-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

printf 'one line of text\n' >note.txt
"$zalpack" -m 1 real.zal -t note.txt >/dev/null || { echo "FAIL: zalpack"; exit 1; }

# bytes FILE OCTAL...: a file of exactly these bytes, then 40 zero bytes so
# that only the first ones decide.
bytes() {
    name=$1
    shift
    printf "$(printf '\\%s' "$@")" >"$name"
    head -c 40 /dev/zero >>"$name"
}
# The mark, then a basic header size (little-endian) at and beyond the
# bounds of 30 and 2600 bytes, and a mark with its bytes swapped.
bytes size30.bin 140 352 036 000
bytes size2600.bin 140 352 050 012
bytes size29.bin 140 352 035 000
bytes size2601.bin 140 352 051 012
bytes endmark.bin 140 352 000 000
bytes swapped.bin 352 140 036 000

if command -v file >/dev/null 2>&1; then
    ran=1
    # name|description expected from the fragment, or - for no match
    while IFS='|' read -r name expected; do
        got=$(file -b -m "$magic" "$name")
        case $expected in
            -) case $got in *ZAL*) fail "file calls $name '$got'" ;; esac ;;
            *) [ "$got" = "$expected" ] || fail "file calls $name '$got', expected '$expected'" ;;
        esac
    done <<'EOF'
real.zal|ZAL archive data, version 6, extract version 1
size30.bin|ZAL archive data, version 0, extract version 0
size2600.bin|ZAL archive data, version 0, extract version 0
size29.bin|-
size2601.bin|-
endmark.bin|-
swapped.bin|-
note.txt|-
EOF
    got=$(file -b --mime-type -m "$magic" real.zal)
    [ "$got" = application/x-zal-compressed ] || fail "file --mime-type gives '$got'"
    # The fragment also works beside the system's database, as the manual
    # page shows it.
    if [ -f /usr/share/misc/magic.mgc ]; then
        got=$(file -b -m "$magic:/usr/share/misc/magic" real.zal)
        case $got in "ZAL archive data"*) ;; *) fail "file with both databases gives '$got'" ;; esac
    fi
fi

if command -v xmllint >/dev/null 2>&1; then
    ran=1
    xmllint --noout "$xml" || fail "xmllint finds $xml malformed"
fi

if command -v update-mime-database >/dev/null 2>&1; then
    ran=1
    mkdir -p mime/packages
    cp "$xml" mime/packages/zalx.xml
    # Unknown elements and attributes only draw warnings, so any output is
    # a failure; the search path is set so that no note on it is printed.
    messages=$(XDG_DATA_HOME=$work XDG_DATA_DIRS=$work update-mime-database mime 2>&1) ||
        fail "update-mime-database failed"
    [ -z "$messages" ] || fail "update-mime-database says: $messages"
    # A glob without the cs flag matches in any letter case; a cs line
    # would mean the entry asks for the case to match.
    grep -qx '50:application/x-zal-compressed:\*\.zal' mime/globs2 ||
        fail "globs2 lacks a case-blind *.zal: $(grep zal mime/globs2)"
    if grep -q 'application/x-zal-compressed:.*:cs' mime/globs2; then
        fail "globs2 has a case-sensitive glob: $(grep zal mime/globs2)"
    fi
    grep -qx 'application/x-zal-compressed' mime/types || fail "types lacks the type"
    # magic: the type's section, then one match at offset 0 of the two
    # bytes 0x60 0xEA (">0=", a 16-bit big-endian length, the bytes).
    hex() { od -An -tx1 | tr -d ' \n'; }
    want=$( { printf '[50:application/x-zal-compressed]\n>0='; printf '\000\002\140\352\n'; } | hex)
    case $(hex <mime/magic) in
        *"$want"*) ;;
        *) fail "magic lacks the mark at offset 0: $(hex <mime/magic)" ;;
    esac
fi

if [ "$ran" -eq 0 ]; then
    echo "neither file, xmllint nor update-mime-database installed: file type check skipped"
    exit 77
fi
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "the file type is recognised as registered"
