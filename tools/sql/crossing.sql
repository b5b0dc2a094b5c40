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
nexts AS (
  SELECT r, LEAD(r) OVER (PARTITION BY element ORDER BY r) AS nxt
  FROM ranked WHERE element IS NOT NULL
),
disagreeing AS (
  SELECT r, MIN(nxt) AS b FROM nexts GROUP BY r
  HAVING MIN(nxt) <> MAX(nxt) OR (COUNT(nxt) > 0 AND COUNT(nxt) < COUNT(*))
),
crossing AS (
  SELECT r AS a, b FROM disagreeing WHERE r = (SELECT MIN(r) FROM disagreeing)
),
sides AS (
  SELECT k.element, MAX(CASE WHEN k.r = c.a THEN 1 ELSE 0 END) AS in_a,
         MAX(CASE WHEN k.r = c.b THEN 1 ELSE 0 END) AS in_b
  FROM crossing c JOIN ranked k ON k.r = c.a OR k.r = c.b
  WHERE k.element IS NOT NULL
  GROUP BY k.element
),
firsts AS (
  SELECT s.element, s.in_a, s.in_b,
         ROW_NUMBER() OVER (PARTITION BY s.in_a, s.in_b ORDER BY MIN(p.pos)) AS k
  FROM sides s JOIN pairs p ON p.element = s.element
  GROUP BY s.element, s.in_a, s.in_b
)
SELECT (SELECT MIN(name) FROM ranked WHERE r = c.a) AS a, (SELECT MIN(name) FROM ranked WHERE r = c.b) AS b,
       (SELECT element FROM firsts WHERE k = 1 AND in_a = 1 AND in_b = 1) AS in_both,
       (SELECT element FROM firsts WHERE k = 1 AND in_a = 1 AND in_b = 0) AS only_a,
       (SELECT element FROM firsts WHERE k = 1 AND in_a = 0 AND in_b = 1) AS only_b
FROM crossing c;
