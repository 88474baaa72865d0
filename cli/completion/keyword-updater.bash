# Bash completion for keyword-updater: the options its --help lists, and
# for a PATH the preference files (*.prefs) and folders, or any file where
# no preference file matches. bash-completion loads it on first use.

_keyword_updater() {
  local cur prev words cword split
  # -s: "--backup=CONTROL" comes as prev "--backup", cur CONTROL.
  _init_completion -s || return

  # The words of --backup=CONTROL, as cp takes them; the older
  # --backup=SUFFIX and -S SUFFIX are the user's own words.
  if [[ $split == true && $prev == --backup ]]; then
    mapfile -t COMPREPLY < <(compgen -W "none off numbered t existing nil simple never" -- "$cur")
    return
  fi
  [[ $prev == -S || $prev == --suffix ]] && return

  local i
  for ((i = 1; i < cword; i++)); do
    # After "--" every word is a PATH.
    [[ ${words[i]} == -- ]] && break
  done
  if ((i == cword)) && [[ $cur == -* ]]; then
    # The long options as --help lists them, so the two never differ; one
    # that takes a value ("--suffix=") waits for it.
    mapfile -t COMPREPLY < <(compgen -W "$(_parse_help "$1")" -- "$cur")
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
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
