# bash completion for ruvo: the command word in first place; nothing after it (a question is free
# text, and `model` and `login` take a value only the user knows).
_ruvo() {
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local IFS=$'\n'
    COMPREPLY=($(compgen -W $'chat\ntoken\nbalance\nmodel\nlogin\nconfig\n--help\n-h' -- "$cur"))
  fi
}
complete -F _ruvo ruvo
