-- A small list theory for the end-to-end tests of the commands: list functions, rules about
-- them and a clause section. lenRev is the plain definition that a derivation turns into a
-- recursive program.
module ListLaws where

import Theory.Prelude

append :: [a] -> [a] -> [a]
append []       ys = ys
append (x : xs) ys = x : append xs ys

len :: [a] -> Int
len []       = 0
len (x : xs) = 1 + len xs

rev :: [a] -> [a]
rev []       = []
rev (x : xs) = append (rev xs) [x]

mapL :: (a -> b) -> [a] -> [b]
mapL f []       = []
mapL f (x : xs) = f x : mapL f xs

lenRev :: [a] -> Int
lenRev xs = len (rev xs)

-- Rules

lenAppend :: [a] -> [a] -> Inference
lenAppend xs ys = [] |= (len (append xs ys) <=> len xs + len ys)

lenSingle :: a -> Inference
lenSingle x = [] |= (len [x] <=> 1)

plusComm :: Int -> Int -> Inference
plusComm m n = [] |= (m + n <=> n + m)

{-*** CLAUSES
associative append
***-}
