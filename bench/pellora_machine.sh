# Sourced by the benchmark scripts: a machine made for the run, in
# $VORN_MACHINE, with Pellora installed and its connection file naming the
# host folder given as its data folder.
#
# usage: pellora_machine SETUP_PROGRAM MACHINE_FOLDER DATA_FOLDER
pellora_machine() {
  export VORN_MACHINE=$2
  "$1" init >/dev/null
  local pellora=$VORN_MACHINE/drives/C/Program\ Files/TessaroInc/Pellora
  mkdir -p "$pellora"
  echo MZ >"$pellora/PELLORCD.EXE"
  printf '[Connect]\r\nDataDir=Z:%s\r\n' "$(echo "$3" | tr / '\\')" >"$pellora/PLTConnect.ini"
}
