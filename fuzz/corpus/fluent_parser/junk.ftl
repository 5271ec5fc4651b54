good-one = First
bad = { $x
good-two = Second
    .attr = attr
=no id
#bad comment
sel = { $n ->
    [one] x
}
good-three = Third { "x" }
dup = first
dup = second
unclosed = text }
