#!/bin/sh
# Lints the manual page: groff with every warning enabled must print nothing;
# so must mandoc's lint when mandoc is installed. Exits 77 (skipped) when
# groff is not installed.
#
# usage: lint_man.sh PAGE
set -u
page=$1

if ! command -v groff >/dev/null 2>&1; then
    echo "groff not installed: manual page lint skipped"
    exit 77
fi

status=0
messages=$(groff -man -ww -z "$page" 2>&1) || status=1
if [ -n "$messages" ] || [ "$status" -ne 0 ]; then
    echo "groff -man -ww -z $page:"
    echo "$messages"
    exit 1
fi

if command -v mandoc >/dev/null 2>&1; then
    messages=$(mandoc -Tlint -W warning "$page" 2>&1) || status=1
    if [ -n "$messages" ] || [ "$status" -ne 0 ]; then
        echo "mandoc -Tlint -W warning $page:"
        echo "$messages"
        exit 1
    fi
    echo "groff and mandoc find nothing to warn about in $page"
else
    echo "groff finds nothing to warn about in $page (mandoc not installed)"
fi
