# Shared by the scripts in this folder (sourced, not run).

# pip, without the notes some machines print about configured index locations
# that do not exist; pip's exit status is kept.
quiet_pip() {
  local py="$1"
  shift
  "$py" -m pip "$@" 2> >(grep -v "is ignored: it is neither a file nor a directory" >&2)
}
