a = x {b}
b = y {a}
self = {self} z
l0 = lol
l1 = {l0}{l0}{l0}{l0}
l2 = {l1}{l1}{l1}{l1}
multi =
    First line
      indented more

    after a blank line
esc = {"\u0041\U01F600\\"}
