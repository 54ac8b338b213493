# A results file of a job of workers + 1 processes, made from one of three
# (tests/fixtures/two-workers.txt): every phase's worker lines repeated for
# ranks 1 to workers, eight to a host, each worker's figures scaled by a
# random factor (seeded by seed). Summary lines stay as they are.
#   awk -v workers=4095 -v seed=1 -f bench/widen_results.awk two-workers.txt
BEGIN { srand(seed) }
/^Thread\(s\): / { print "Thread(s): " (workers + 1); next }
/^Multi-Thread Enabled:/ { cluster = 1 }
cluster && /^Thread:1 @n1/ {
  lines = 1
  template[1] = $0
  while ((getline line) > 0 && line !~ /^Thread:2 @n2/) template[++lines] = line
  for (i = 1; i < lines; i++) getline line
  for (k = 1; k <= workers; k++) {
    host = sprintf("node%04d", int((k - 1) / 8))
    factor = 0.5 + rand()
    for (i = 1; i <= lines; i++) {
      text = template[i]
      sub(/^Thread:1 @n1/, "Thread:" k " @" host, text)
      if (match(text, / [0-9][0-9.e+-]* /)) {
        number = substr(text, RSTART + 1, RLENGTH - 2)
        text = substr(text, 1, RSTART) sprintf("%g", number * factor) substr(text, RSTART + RLENGTH - 1)
      }
      print text
    }
  }
  next
}
{ print }
