# Bash completion for keyword-updater: the options its --help lists, and
# for a PATH the preference files (*.prefs) and folders, or any file where
# no preference file matches. bash-completion loads it on first use.

_keyword_updater() {
  local cur prev words cword split
  # -s: "--backup=SUFFIX" comes as prev "--backup", cur SUFFIX.
  _init_completion -s || return

  # A suffix is the user's own word.
  [[ $split == true && $prev == --backup ]] && return

  local i
  for ((i = 1; i < cword; i++)); do
    # After "--" every word is a PATH.
    [[ ${words[i]} == -- ]] && break
  done
  if ((i == cword)) && [[ $cur == -* ]]; then
    # The long options as --help lists them, so the two never differ.
    mapfile -t COMPREPLY < <(compgen -W "$(_parse_help "$1")" -- "$cur")
    return
  fi

  _filedir prefs
  local entry
  for entry in "${COMPREPLY[@]}"; do
    [[ -d $entry ]] || return 0
  done
  # Folders only, no preference file: any file will do.
  COMPREPLY=()
  _filedir
} &&
  complete -F _keyword_updater keyword-updater
