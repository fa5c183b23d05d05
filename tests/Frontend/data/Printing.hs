-- Definitions whose printed text must read back as they are: rational literals in expressions
-- and patterns, comprehensions over tuple and constructor patterns, binders named like globals.
module Printing where

import Theory.Prelude

isHalf :: Double -> Bool
isHalf 0.5 = True
isHalf (-0.25) = True
isHalf _ = False

scale y = (\x -> x * 0.5) y + sqrt y

sums :: [(Int, Int)] -> [Int]
sums ps = [a + b | (a, b) <- ps]

justs :: [Maybe Int] -> [Int]
justs ms = [x * 2 | Just x <- ms, even x]

nested :: [[Int]] -> [[Int]]
nested xss = [[y | y <- xs, odd y] | xs <- xss, let n = length xs, n > 1]

doubled xs = [x * 2 | x <- xs, even x]

mapWith map xs = Prelude.map map xs

sizeOf size = size + Printing.size

size :: Int
size = 3
