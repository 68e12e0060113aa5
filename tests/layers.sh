#!/usr/bin/env bash
# The library's layers point one way: case, model, results, operate and port include
# nothing of the front ends, the plot or the device; the public headers
# include nothing of src/; no file outside src/port includes an operating
# system's header.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bad=$(grep -nE '#include "(app|plot|device|sweep|check|operate_app|study)/' "$root"/src/{case,model,results,port,operate,plant}/* || true)
# The study library knows nothing of the programs that use it; the Python
# module includes public headers alone (tssim-check's and tssim-operate's
# code through tssim/check.h and tssim/operation_file.h).
bad+=$(grep -rnE '#include "(app|plot|device|sweep|check|operate_app)/' "$root"/src/study || true)
bad+=$(grep -rnE '#include "' "$root"/src/python | grep -v '#include "tssim/' || true)
bad+=$(grep -nE '#include "(case|model|results|port|app|plot|device)/' "$root"/include/tssim/* || true)
if [ -n "$bad" ]; then
  echo "includes against the layers:"
  echo "$bad"
  exit 1
fi
echo "layers point one way"

# The floors point one way: the study library's (a study, its store, its
# run, its rows, the studies of an operation) and the sweep's above them
# (its outputs, the commands); none includes a floor above it.
floors=(study/study study/store study/run study/rows study/operations sweep/outputs sweep/commands)
for ((i = 0; i < ${#floors[@]}; ++i)); do
  above=$(IFS='|'; echo "${floors[*]:i+1}")
  [ -n "$above" ] || continue
  up=$(grep -nE "#include \"($above)/" "$root/src/${floors[i]}"/* || true)
  if [ -n "$up" ]; then
    echo "src/${floors[i]} includes a floor above it:"
    echo "$up"
    exit 1
  fi
done
echo "the study's and the sweep's floors point one way"

# Every call to the operating system lives in src/port: nothing else
# includes one of its headers.
os=$(grep -rnE '#include <((unistd|fcntl|signal|spawn|poll|dirent|pthread|malloc|termios|windows|io|direct|conio|iconv|langinfo|sys/[a-z_]+)\.h|csignal)>' \
       "$root/src" "$root/include" | grep -v "^$root/src/port/" || true)
if [ -n "$os" ]; then
  echo "operating system headers outside src/port:"
  echo "$os"
  exit 1
fi
echo "the operating system is behind src/port"

# And so is the file system: std::filesystem looks at, makes and removes
# files only in src/port (a path's arithmetic is anyone's). The operation
# studies' files still call it themselves.
fscalls=$(grep -rnE '(std::filesystem|fs)::(exists|remove|remove_all|create_director(y|ies)|(recursive_)?directory_iterator|absolute|canonical|weakly_canonical|is_[a-z_]+|(symlink_)?status|permissions|space|read_symlink|file_size|rename|copy[a-z_]*|create_(hard|sym)link|current_path|last_write_time|temp_directory_path|resize_file|equivalent)\b' \
       "$root/src" "$root/include" | grep -v "^$root/src/port/" |
       grep -vE "^$root/src/sweep/operations/operation_(xlsx|size|commands)\.cpp:" || true)
if [ -n "$fscalls" ]; then
  echo "file-system calls outside src/port:"
  echo "$fscalls"
  exit 1
fi
echo "the file system is behind src/port"

# Everything the library defines for others to link against lives under
# tssim:: (or is an instantiation of the templates of the standard library or
# of Eigen, whose headers the stability verdict uses: weak symbols that merge
# with a consumer's own), so it cannot collide with a consumer's own names.
library="${1:-}"
if [ -n "$library" ]; then
  outside=$(nm -C --defined-only "$library" | awk '
    NF >= 3 && $2 ~ /^[TDBRWVu]$/ {
      $1 = ""; $2 = ""; name = $0; sub(/^ +/, "", name)
      # names the compiler makes for itself (__clang_call_terminate, ...) belong
      # to the implementation: no consumer may use them
      if (name ~ /^DW\.ref\./ || name ~ /^__/) next
      sub(/^(typeinfo name for |typeinfo for |vtable for |guard variable for |VTT for )/, "", name)
      # the deduced return type of a template, which the demangler puts first
      sub(/^decltype\(auto\) /, "", name)
      head = name; sub(/\(.*/, "", head)
      if (match(head, /[A-Za-z_][A-Za-z0-9_]*::/)) {
        top = substr(head, RSTART, RLENGTH - 2)
        if (top != "tssim" && top != "std" && top != "__gnu_cxx" && top != "Eigen") print name
      } else print name
    }' | sort -u)
  if [ -n "$outside" ]; then
    echo "symbols of the library outside tssim::"
    echo "$outside"
    exit 1
  fi
  echo "the library defines nothing outside tssim::"
fi
