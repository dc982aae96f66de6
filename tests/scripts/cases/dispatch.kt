# a comment: the hash must be the very first character
kro_ech "abbreviated command word"
kro_s
kro_get_stat
kro_nosuch
  # leading blanks make this an ordinary command word

kro_debug
kro_debug -usage
kro_echo "two  blanks and a	tab inside quotes: the tab vanishes"
kro_echo say"no quotes"
kro_echo "joined"next
kro_echo ""
kro_echo "unterminated
exit 
kro_echo "the exit word with a trailing blank is not the exit word"
exit
kro_echo "never runs"
