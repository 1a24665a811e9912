-brand = Velmora
    .gender = n
hello = Hello, { $name }! { -brand }
items = { $count ->
    [one] one item
   *[other] { $count } items
}
nested = { hello } and { items }
    .title = { nested.title }
loop = { loop }
escapes = { "\u00E9\\" } { NUMBER($count) }
# comment
## group
