#!/bin/sh
# extract-with-dirs.sh: extract a ZAL archive with its stored paths into the
# current directory, making first the directories that its entries need.
#
#   sh extract-with-dirs.sh ARCHIVE
#
# `zalx x` creates no directory, so an entry stored as DOCS\SUB\A.TXT fails
# with "Can't open DOCS/SUB/A.TXT" unless DOCS/SUB exists. This script takes
# the full stored names from the lines of `zalx t ARCHIVE` (the listing
# shows only the last part of each name), makes the directories of those
# names, and then runs `zalx x ARCHIVE` once. What it prints and its exit
# status are those of that `zalx x`.
#
# A directory is made only for a name that `zalx x` would write: none for a
# name that zalx refuses (a leading / or \, a ':', a '..' component, an
# empty or '.' last component), none for an entry that zalx passes over
# (encrypted, or of an unsupported version, method or type: `zalx t` shows
# these with "Skipped" and no "Testing" line), and none whose name holds a
# control character or a '?' (zalx may print a control character as '?', so
# that name is not known for sure). Each directory is made one component at
# a time and never below a symbolic link or anything that is not a
# directory: that name is left out with a note on standard error, and
# `zalx x` then reports its entries with "Can't open". Each component is
# entered with `cd -P` and checked to be where it should be before the next
# is made inside it, so that a directory another process swaps for a link
# meanwhile is left out too, and nothing is made through it. Nothing but
# directories is created.
#
# On a damaged archive `zalx t` stops where the damage is; the entries up to
# there get their directories, and `zalx x` extracts them and stops at the
# same place with the same message.
#
# `zalx t` decodes every entry, so this takes about twice as long as
# `zalx x` alone. ZALX names the zalx to run (default: zalx on PATH).
set -u

if [ $# -ne 1 ]; then
    echo "usage: sh extract-with-dirs.sh ARCHIVE" >&2
    exit 2
fi
zalx=${ZALX:-zalx}
archive=$1
bs=$(printf '\b')

nl='
'

# make_dirs DIR: DIR is a relative path with '/' between its components;
# each missing component is made with mkdir and entered, in a subshell, so
# that the caller stays where it is. Fails, making nothing more, at a
# component that is a symbolic link, is not a directory, or is not where it
# should be once entered; it then prints that component's path and the
# reason, on two lines.
make_dirs() (
    here=$(pwd -P) || exit 1
    path=
    rest=$1/
    while [ -n "$rest" ]; do
        part=${rest%%/*}
        rest=${rest#*/}
        case $part in '' | .) continue ;; esac
        path=${path:+$path/}$part
        reason=
        if [ -L "$part" ]; then
            reason="is a symbolic link"
        elif [ ! -d "$part" ] && [ -e "$part" ]; then
            reason="is not a directory"
        elif [ ! -d "$part" ] && ! mkdir -- "$part"; then
            reason="cannot be made"
        elif ! cd -P -- "$part" 2>/dev/null; then
            reason="cannot be entered"
        else
            here=${here%/}/$part
            [ "$(pwd -P)" = "$here" ] || reason="was replaced meanwhile"
        fi
        if [ -n "$reason" ]; then
            printf '%s\n%s\n' "$path" "$reason"
            exit 1
        fi
    done
)

# 1. Each line "Testing    NAME<padding>  (c)BBB...": NAME as stored, up to
#    the first progress indicator (a character in parentheses and three
#    backspaces; "(\)" holds a backslash, so it goes before any separator
#    is looked at), less the spaces that pad it to its column. A line cut
#    by a fatal ending still has one. A name that really ends in spaces
#    (no DOS name does) loses them: at worst a directory is left out.
# 2. Separators as zalx x uses them ('\' becomes '/'); names that zalx x
#    refuses or cannot create are dropped; what is left before the last
#    '/' is the directory.
# 3. Directories whose name holds a control character or '?' are dropped.
# Bytes are bytes here (LC_ALL=C): names from DOS arrive in UTF-8.
"$zalx" t "$archive" |
    LC_ALL=C sed -n "s/^Testing    \\(.*[^ ]\\) *  (.)$bs$bs$bs.*/\\1/p" |
    LC_ALL=C sed -n \
        -e 's/\\/\//g' \
        -e '/^\//d' -e '/:/d' \
        -e '/^\.\.$/d' -e '/^\.\.\//d' -e '/\/\.\.\//d' -e '/\/\.\.$/d' \
        -e '/\/$/d' -e '/\/\.$/d' \
        -e 's/\/[^/]*$//p' |
    LC_ALL=C sed '/[[:cntrl:]?]/d' |
    {
        noted=
        while IFS= read -r dir; do
            failed=$(make_dirs "$dir") && continue
            path=${failed%%"$nl"*}
            if [ "$path" != "$noted" ]; then
                echo "extract-with-dirs.sh: $path ${failed#*"$nl"}: no directory made for $dir" >&2
                noted=$path
            fi
        done
    }

exec "$zalx" x "$archive"
