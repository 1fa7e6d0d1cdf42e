-- wrk script: every request asks for a chart no earlier request asked for (a 60-character URL
-- whose last ten digits count up, each wrk thread in its own range), so no answer comes from a
-- cache of recent charts.
local threads = 0

function setup(thread)
  thread:set("first", threads * 100000000)
  threads = threads + 1
end

function init()
  counter = first
end

function request()
  counter = counter + 1
  return wrk.format("GET", "/chart?chs=150x150&cht=qr&chld=L%7C1&choe=UTF-8&chl=" ..
    "https%3A%2F%2Fwww.example.org%2Fproducts%2Fqr-codes%2Fitem%3Fid%3D" .. string.format("%010d", counter))
end
