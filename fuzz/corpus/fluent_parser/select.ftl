items = { $count ->
    [0] no items
    [one] one item
    [few] a few items
    [many] many items
   *[other] {$count} items
}
kind = { $k ->
    [cat] meow
   *[other] ?
}
