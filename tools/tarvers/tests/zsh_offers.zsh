# zsh -f zsh_offers.zsh DIR LINE: prints, one a line, what zsh offers to
# complete LINE with the completion functions of DIR in its fpath.  An
# interactive zsh on a pseudo-terminal completes the line; its compadd also
# writes what it adds.
zmodload zsh/zpty
dir=$1
line=$2
hits=$(mktemp)
zpty z zsh -f -i
zpty -w z "PROMPT= ; fpath=($dir \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "compadd () { builtin compadd -O __hits \"\$@\"; print -rl -- \$__hits >> $hits; builtin compadd \"\$@\" }"
# Tab completes, then says that it is over.
zpty -w z "complete-and-say () { zle complete-word; print -r -- done >> $hits.done }"
zpty -w z 'zle -N complete-and-say; bindkey "^I" complete-and-say'
zpty -n -w z "$line"$'\t'
for i in {1..200}; do
  [[ -e $hits.done ]] && break
  sleep 0.05
done
zpty -d z
cat $hits
rm -f $hits $hits.done
