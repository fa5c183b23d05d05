-- Lists: appending, length and reversal, with the laws of append.
module Lists where

import Theory.Prelude

infixr 5 +++

(+++) :: [a] -> [a] -> [a]
[] +++ ys = ys
(x : xs) +++ ys = x : (xs +++ ys)

len :: [a] -> Int
len [] = 0
len (_ : xs) = 1 + len xs

rev :: [a] -> [a]
rev [] = []
rev (x : xs) = rev xs +++ [x]

isEmpty :: [a] -> Bool
isEmpty [] = True
isEmpty _ = False

sumL :: [Int] -> Int
sumL xs = case xs of
  [] -> 0
  y : ys -> y + sumL ys

evens :: [Int] -> [Int]
evens xs = [ x * 2 | x <- xs, even x, let y = x, y > 0 ]

appNil xs = [] |= xs +++ [] <=> xs

appAssoc xs ys zs = [] |= (xs +++ ys) +++ zs <=> xs +++ (ys +++ zs)
