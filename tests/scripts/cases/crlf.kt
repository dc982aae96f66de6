kro_echo one
kro_echo two
kro_echo abc\
def
kro_echo never-run-without-line-end