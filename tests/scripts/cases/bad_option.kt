kro_echo "not run"
