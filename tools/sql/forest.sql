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
WITH
sets AS (
  SELECT name, MIN(pos) AS pos FROM pairs GROUP BY name
),
members AS (
  SELECT DISTINCT name, element FROM pairs WHERE element IS NOT NULL
),
sized AS (
  SELECT s.name, s.pos, COUNT(m.element) AS size
  FROM sets s LEFT JOIN members m ON m.name = s.name
  GROUP BY s.name, s.pos
),
ranked AS (
  SELECT name, pos, size, ROW_NUMBER() OVER (ORDER BY size, pos) AS r FROM sized
),
-- per element and size, the first set of that size holding it, and the first of the next
-- size up that holds it
firsts AS (
  SELECT m.element, k.size, MIN(k.r) AS first
  FROM members m JOIN ranked k ON k.name = m.name
  GROUP BY m.element, k.size
),
ups AS (
  SELECT element, size, first, LEAD(first) OVER (PARTITION BY element ORDER BY size) AS up
  FROM firsts
),
links AS (
  SELECT k.r, MIN(u.first) AS node, MIN(u.up) AS parent
  FROM ranked k JOIN members m ON m.name = k.name
       JOIN ups u ON u.element = m.element AND u.size = k.size
  GROUP BY k.r
)
SELECT k.name, k.size, p.name AS parent,
       CASE WHEN k.size = 0 THEN (SELECT name FROM ranked WHERE r = 1) ELSE n.name END AS node
FROM ranked k LEFT JOIN links l ON l.r = k.r
     LEFT JOIN ranked p ON p.r = l.parent
     LEFT JOIN ranked n ON n.r = l.node
ORDER BY k.pos;
