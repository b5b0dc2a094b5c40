-- Two sets that cross, with an element of each kind; no row when the family is laminar.
-- Input:  pairs(pos, name, element): one row per element of a set, pos its line; a set's
--         position is its smallest pos; a NULL element names a set without adding to it;
--         a repeated (name, element) counts once. pos is unique, as a line number is.
-- Output: at most one row (a, b, in_both, only_a, only_b).
-- The sets go in (size, position) order, and each element's next set is the next one in that
-- order that also holds it. The family is laminar exactly when each set's elements all name
-- the same next set (or none). a is the first set whose elements disagree and b the earliest
-- next set they name: b holds an element of a and misses another, and is not smaller than a.
-- Each witness is the element of its kind that comes first in pairs (smallest pos).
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
  SELECT name, size, ROW_NUMBER() OVER (ORDER BY size, pos) AS r FROM sized
),
nexts AS (
  SELECT k.r, LEAD(k.r) OVER (PARTITION BY m.element ORDER BY k.r) AS nxt
  FROM members m JOIN ranked k ON k.name = m.name
),
disagreeing AS (
  SELECT r, MIN(nxt) AS b FROM nexts GROUP BY r
  HAVING MIN(nxt) <> MAX(nxt) OR (COUNT(nxt) > 0 AND COUNT(nxt) < COUNT(*))
),
crossing AS (
  SELECT r AS a, b FROM disagreeing WHERE r = (SELECT MIN(r) FROM disagreeing)
),
sides AS (
  SELECT m.element, MAX(CASE WHEN k.r = c.a THEN 1 ELSE 0 END) AS in_a,
         MAX(CASE WHEN k.r = c.b THEN 1 ELSE 0 END) AS in_b
  FROM crossing c JOIN ranked k ON k.r = c.a OR k.r = c.b JOIN members m ON m.name = k.name
  GROUP BY m.element
),
firsts AS (
  SELECT s.element, s.in_a, s.in_b,
         ROW_NUMBER() OVER (PARTITION BY s.in_a, s.in_b ORDER BY MIN(p.pos)) AS k
  FROM sides s JOIN pairs p ON p.element = s.element
  GROUP BY s.element, s.in_a, s.in_b
)
SELECT ka.name AS a, kb.name AS b,
       (SELECT element FROM firsts WHERE k = 1 AND in_a = 1 AND in_b = 1) AS in_both,
       (SELECT element FROM firsts WHERE k = 1 AND in_a = 1 AND in_b = 0) AS only_a,
       (SELECT element FROM firsts WHERE k = 1 AND in_a = 0 AND in_b = 1) AS only_b
FROM crossing c JOIN ranked ka ON ka.r = c.a JOIN ranked kb ON kb.r = c.b;
