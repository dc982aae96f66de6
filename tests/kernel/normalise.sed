# What must differ between a virtual drive and the rig's emulated drive, and
# nothing else: the process numbers of background operations.
s/pid [0-9][0-9]*/pid @PID@/g
