call = {ECHO($v, "lit", opt: "yes", n: 3)}
unknown = {NOPE()}
-term = {$case ->
 [gen] des Begriffs
 *[nom] der Begriff
}
use-term = {-term(case: "gen")}
m = { NUMBER($n, maximumFractionDigits: 0) ->
 [one] one item
 *[other] {$n} items
}
d = {DATETIME($date, dateStyle: "long")}
