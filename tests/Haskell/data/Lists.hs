-- List functions written without signatures: the checker infers every type.
module Lists where

import Data.Char (toUpper)

myLength [] = 0
myLength (_ : xs) = 1 + myLength xs

myMap f [] = []
myMap f (x : xs) = f x : myMap f xs

myFilter p xs = [x | x <- xs, p x]

myFoldr f z [] = z
myFoldr f z (x : xs) = f x (myFoldr f z xs)

myFoldl f z [] = z
myFoldl f z (x : xs) = myFoldl f (f z x) xs

myReverse = myFoldl (flip (:)) []

append xs ys = myFoldr (:) ys xs

myConcat xss = myFoldr append [] xss

mySum xs = myFoldl (+) 0 xs

average xs = mySum xs / fromIntegral (length xs)

myZip (x : xs) (y : ys) = (x, y) : myZip xs ys
myZip _ _ = []

myUnzip ps = (map fst ps, map snd ps)

member x [] = False
member x (y : ys) = x == y || member x ys

nub' [] = []
nub' (x : xs) = x : nub' (filter (/= x) xs)

insert x [] = [x]
insert x (y : ys)
    | x <= y = x : y : ys
    | otherwise = y : insert x ys

isort xs = foldr insert [] xs

qsort [] = []
qsort (p : xs) = qsort [x | x <- xs, x < p] ++ [p] ++ qsort [x | x <- xs, x >= p]

merge [] ys = ys
merge xs [] = xs
merge (x : xs) (y : ys)
    | x <= y = x : merge xs (y : ys)
    | otherwise = y : merge (x : xs) ys

halve xs = splitAt (length xs `div` 2) xs

msort [] = []
msort [x] = [x]
msort xs = merge (msort l) (msort r)
  where (l, r) = halve xs

pairs xs = zip xs (tail xs)

sorted xs = and [x <= y | (x, y) <- pairs xs]

positions x xs = [i | (x', i) <- zip xs [0 ..], x == x']

lookupAll k kvs = [v | (k', v) <- kvs, k == k']

squares n = [x * x | x <- [1 .. n]]

pythagorean n = [(a, b, c) | a <- [1 .. n], b <- [a .. n], c <- [b .. n], a * a + b * b == c * c]

shout s = map toUpper s

compose fs = foldr (.) id fs

applyTwice f = f . f

takeWhile' p [] = []
takeWhile' p (x : xs) = if p x then x : takeWhile' p xs else []

iterateN 0 f x = []
iterateN n f x = x : iterateN (n - 1) f (f x)

evens = filter even

countWhere p = length . filter p

maximumBy' cmp (x : xs) = go x xs
  where
    go m [] = m
    go m (y : ys) = go (if cmp y m == GT then y else m) ys

groupRuns [] = []
groupRuns (x : xs) = (x : same) : groupRuns rest
  where (same, rest) = span (== x) xs

lengths = map length

showAll xs = unwords (map show xs)

sumSquares xs = sum (map (^ 2) xs)

dot xs ys = sum (zipWith (*) xs ys)

transpose' [] = []
transpose' ([] : xss) = transpose' xss
transpose' ((x : xs) : xss) = (x : [h | (h : _) <- xss]) : transpose' (xs : [t | (_ : t) <- xss])

intersperse' _ [] = []
intersperse' _ [x] = [x]
intersperse' sep (x : xs) = x : sep : intersperse' sep xs

numbered xs = zip [1 ..] xs

defaulted = sum [1, 2, 3]

defaultedShow = show (2 ^ 10)

fractions = [0.5, 1.5 ..  4]
