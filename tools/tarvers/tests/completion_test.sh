#!/usr/bin/env bash
# completion_test.sh bash|zsh FILE: the completion FILE, loaded by that shell,
# offers what each command line of the table below expects.  Run in a scratch
# folder that holds a.cir and the folder sub/.
set -uo pipefail
shell=$1
file=$2

# A command line, with the word to complete last (empty after a space), and
# what must be offered for it, sorted.
cases=(
  "tarvers up|upgrade"
  "tarvers s|save-selection show"
  "tarvers --vers|--version"
  "tarvers show --pa|--parts"
  "tarvers upgrade --skip|--skip-existing"
  "tarvers render a.cir --format |png svg"
  "tarvers about --without Read|ReadNumDB ReadPCharDB"
  "tarvers --parts s|sub"
  "tarvers upgrade s|sub"
  "tarvers convert a|a.cir"
  "tarvers convert a.cir -|--at --help --library --merge-into --modules --output --parts --quiet --verbose -h -o -q -v"
  "tarvers report m|merge"
  "tarvers report merge --rep|--report-html"
  "tarvers report merge x.json --report-html s|sub"
)

# The words bash's completion function offers for LINE.
bash_offers() {
  local line=$1
  # shellcheck disable=SC1090
  source "$file"
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  _tarvers
  printf '%s\n' "${COMPREPLY[@]}" | sed 's|/$||' | sort -u | tr '\n' ' ' | sed 's/ $//'
}

# The words zsh offers for LINE, from zsh_offers.zsh beside this script.
zsh_offers() {
  local dir
  dir=$(mktemp -d)
  cp "$file" "$dir/_tarvers"
  zsh -f "$(dirname "${BASH_SOURCE[0]}")/zsh_offers.zsh" "$dir" "$1" | grep -v '^$' | sed 's|/$||' | sort -u |
    tr '\n' ' ' | sed 's/ $//'
  rm -rf "$dir"
}

failed=0
for c in "${cases[@]}"; do
  line=${c%%|*}
  want=${c#*|}
  got=$("${shell}_offers" "$line")
  if [[ $got != "$want" ]]; then
    echo "$shell: '$line' offers '$got', expected '$want'"
    failed=1
  fi
done
exit $failed
