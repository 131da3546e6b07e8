#!/usr/bin/env bash
# Fails on a register number of the cabinet's table spelt in code of src/ outside
# src/model/uRegisters.h: every other file names the register (RegInVolt, ParaRegister(13),
# ModuleRegister(m, p) ...), so that one table says where each value lies.
# A register number is a five-digit literal in the table's ranges: 30001-30099, 30101-31700,
# 40001-40099, 50000, 51000-51999, 53000-53099, 54000-54119. Comments and string literals
# are not code (a caption or a note may well name a register), nor are other numbers (a baud
# rate, a port, a time in milliseconds).
# Prints each offending file with its line, the number and the line. An argument names another
# tree.
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"

out=$(find src -type f \( -name '*.h' -o -name '*.cpp' \) ! -path src/model/uRegisters.h -print0 | sort -z |
  xargs -0 perl -e '
    sub register { my $n = shift;
      return ($n >= 30001 && $n <= 30099) || ($n >= 30101 && $n <= 31700) ||
             ($n >= 40001 && $n <= 40099) || $n == 50000 || ($n >= 51000 && $n <= 51999) ||
             ($n >= 53000 && $n <= 53099) || ($n >= 54000 && $n <= 54119); }
    for my $file (@ARGV) {
      open(my $fh, "<", $file) or die "$file: $!";
      local $/; my $text = <$fh>; close $fh;
      # Comments and string and character literals go blank, their line breaks kept.
      $text =~ s{("(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27|//[^\n]*|/\*.*?\*/)}{
        my $t = $1; $t =~ s/[^\n]/ /g; $t }gse;
      my @lines = split /\n/, $text, -1;
      for my $i (0 .. $#lines) {
        while ($lines[$i] =~ /(?<![\w.])(\d{5})(?![\w.])/g) {
          my $n = $1;
          next unless register($n);
          (my $code = $lines[$i]) =~ s/^\s+|\s+$//g;
          print "$file:", $i + 1, ": $n: $code\n";
        }
      }
    }')
if [ -n "$out" ]; then
  echo "$out"
  echo "check-registers: register numbers spelt outside src/model/uRegisters.h" >&2
  exit 1
fi
echo "check-registers: every register of src/ is named from src/model/uRegisters.h"
