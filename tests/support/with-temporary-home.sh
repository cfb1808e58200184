#!/bin/sh
# Runs a command in a home folder of its own, made in the temporary folder and removed after:
# HOME, XDG_CONFIG_HOME and TMPDIR name it, so that what the command writes goes neither into
# the user's folders nor into the build tree, whoever runs it.
# usage: with-temporary-home.sh COMMAND [ARGUMENT...]
home=$(mktemp -d) || exit 1
HOME=$home XDG_CONFIG_HOME=$home/.config TMPDIR=$home "$@"
status=$?
rm -rf "$home"
exit "$status"
