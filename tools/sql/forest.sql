-- The nesting forest: one row per set, by position.
-- Input:  pairs(pos, name, element), as in crossing.sql.
-- Output: (name, size, parent, node), ordered by the set's position.
-- Sets with equal contents are one node, named by its first set (node). parent is the first
-- set of the smallest node that strictly contains the set, NULL at a root. The empty sets
-- are one node, a root. The words that say it on any family:
--   node   = the first set, by position, of those of the set's size that share an element
--            with it (an empty set: the first empty set);
--   parent = the first set, by (size, position), of the larger sets that share an element
--            with it.
-- In a laminar family a set that meets another of its size equals it, and one that meets a
-- larger set lies inside it, so these are the forest. In a crossing family (crossing.sql
-- gives a row) they are still defined by those words, but are no forest: a node can hold
-- sets that differ, and a parent need not contain its child.
-- members, placed and ranked are the same text in crossing.sql and forest.sql (tests/sql.py).
WITH
members AS (
  SELECT name, element, MIN(pos) AS pos FROM pairs GROUP BY name, element
),
-- each set's (size, position) rank on each of its rows, with no join
placed AS (
  SELECT name, element, pos, COUNT(element) OVER (PARTITION BY name) AS size,
         MIN(pos) OVER (PARTITION BY name) AS setpos
  FROM members
),
ranked AS (
  SELECT name, element, pos, size, setpos, DENSE_RANK() OVER (ORDER BY size, setpos) AS r FROM placed
),
-- per element, the first set of each size holding it (node), and the first of the next size
-- up (up, found on the last row of a size, where the next row is larger)
steps AS (
  SELECT r, element, size, CASE WHEN LEAD(size) OVER w > size THEN LEAD(r) OVER w END AS up
  FROM ranked WHERE element IS NOT NULL
  WINDOW w AS (PARTITION BY element ORDER BY r)
),
groups AS (
  SELECT r, MIN(r) OVER g AS node, MAX(up) OVER g AS up FROM steps
  WINDOW g AS (PARTITION BY element, size)
),
links AS (
  SELECT r, MIN(node) AS node, MIN(up) AS parent FROM groups GROUP BY r
),
sets AS (
  SELECT r, MIN(name) AS name, MIN(size) AS size, MIN(setpos) AS setpos FROM ranked GROUP BY r
)
SELECT k.name, k.size, p.name AS parent,
       CASE WHEN k.size = 0 THEN (SELECT name FROM sets WHERE r = 1) ELSE n.name END AS node
FROM sets k LEFT JOIN links l ON l.r = k.r
     LEFT JOIN sets p ON p.r = l.parent
     LEFT JOIN sets n ON n.r = l.node
ORDER BY k.setpos;
