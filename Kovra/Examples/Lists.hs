-- Example theory: list functions and rules about them (used by the manual's example derivation).
module Examples.Lists where

import Theory.Prelude

-- Functions

append :: [a] -> [a] -> [a]
append []       ys = ys
append (x : xs) ys = x : append xs ys

len :: [a] -> Int
len []       = 0
len (_ : xs) = 1 + len xs

rev :: [a] -> [a]
rev []       = []
rev (x : xs) = append (rev xs) [x]

mapL :: (a -> b) -> [a] -> [b]
mapL _ []       = []
mapL f (x : xs) = f x : mapL f xs

double :: Int -> Int
double n = n + n

-- Rules

appendNil :: [a] -> Inference
appendNil xs = [] |= (append xs [] <=> xs)

nilAppend :: [a] -> Inference
nilAppend xs = [] |= (append [] xs <=> xs)

appendAssoc :: [a] -> [a] -> [a] -> Inference
appendAssoc xs ys zs = [] |= (append (append xs ys) zs <=> append xs (append ys zs))

lenAppend :: [a] -> [a] -> Inference
lenAppend xs ys = [] |= (len (append xs ys) <=> len xs + len ys)

mapAppend :: (a -> b) -> [a] -> [a] -> Inference
mapAppend f xs ys = [] |= (mapL f (append xs ys) <=> append (mapL f xs) (mapL f ys))

lenRev :: [a] -> Inference
lenRev xs = [] |= (len (rev xs) <=> len xs)

doubleDef :: Int -> Inference
doubleDef n = [] |= (n + n <=> double n)
