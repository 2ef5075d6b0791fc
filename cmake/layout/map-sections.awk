# Reads a GNU ld link map (-Wl,-Map) and prints its input sections, one per
# line: "address size output-section section object", numbers in decimal,
# objects named as a linker script names them: archive:member, or the
# file's own name.
function hex(text,   value, i) {
  sub(/^0x/, "", text)
  value = 0
  for (i = 1; i <= length(text); i++)
    value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
  return value
}
/^Linker script and memory map/ { inside = 1; next }
!inside { next }
/^\.[^ ]+/ { output = $1 }
/^ \.[^ ]+$/ { pending = $1; next }
/^ [^ ]* *0x[0-9a-f]+ +0x[0-9a-f]+ / {
  name = $1; address = $2; size = $3; object = $4
  if (name ~ /^0x/) { name = pending; address = $1; size = $2; object = $3 }
  pending = ""
  if (object ~ /\(.*\)$/) {
    archive = object; sub(/\(.*/, "", archive); sub(/.*\//, "", archive)
    member = object; sub(/.*\(/, "", member); sub(/\)$/, "", member)
    object = archive ":" member
  } else {
    sub(/.*\//, "", object)
  }
  if (hex(size) > 0) print hex(address), hex(size), output, name, object
}
