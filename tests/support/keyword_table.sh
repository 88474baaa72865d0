# shellcheck shell=bash
# The built-in keywords as document/keywords.cpp holds them, so that a
# shell test knows the count and the words without repeating them.
#   table_keywords REPO-ROOT   one "keyword before after" line per keyword,
#                              in table order, the end marker left out
#   table_count REPO-ROOT      how many there are

table_keywords() {
  # The table ends at the first row whose levels add up to -1900 or less,
  # as builtinKeywords() reads it.
  sed -nE 's/^ *\{u"([^"]+)", (-?[0-9]+), (-?[0-9]+)\},?$/\1 \2 \3/p' "$1/document/keywords.cpp" |
    awk '$2 + $3 <= -1900 { exit } { print }'
}

table_count() {
  table_keywords "$1" | wc -l
}
